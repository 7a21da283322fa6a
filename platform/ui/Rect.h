#pragma once
// A rectangle: origin (top-left corner) and size, in points. Plain value type; the
// zero rectangle is Rect{}. Copied freely; no thread affinity.
#include "platform/ui/Point.h"
#include "platform/ui/Size.h"

namespace plat {

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace plat
