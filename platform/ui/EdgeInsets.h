#pragma once
// Distances from the four edges of a rectangle inwards, in points (safe areas,
// content insets). Plain value type, copied freely; no thread affinity.
namespace plat {

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

}  // namespace plat
