#pragma once
// A point in a view's coordinate space (points, y grows downwards). Plain value type,
// copied freely; no thread affinity.
namespace plat {

struct Point {
    double x = 0;
    double y = 0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

}  // namespace plat
