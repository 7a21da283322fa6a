#pragma once
// A width and a height in points. Plain value type, copied freely; no thread affinity.
namespace plat {

struct Size {
    double width = 0;
    double height = 0;

    friend constexpr bool operator==(const Size&, const Size&) = default;
};

}  // namespace plat
