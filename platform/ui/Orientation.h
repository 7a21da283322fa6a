#pragma once
// Interface orientations and orientation masks, with the platform's numbers: the
// orientation numbers 1–4 stand in Info.plist-derived lists and plugin arguments, and
// a mask has bit (1 << number) set for each orientation it allows.
#include <cstdint>

namespace plat {

enum class InterfaceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

// The way the device is held, with the platform's numbers (3 and 4 are the landscapes
// seen from the device, so they name the interface orientations the other way round).
enum class DeviceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

using InterfaceOrientationMask = std::uint32_t;

inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortrait = 1u << 1;            // 2
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortraitUpsideDown = 1u << 2;  // 4
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeRight = 1u << 3;      // 8
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeLeft = 1u << 4;       // 16
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscape =
    kInterfaceOrientationMaskLandscapeLeft | kInterfaceOrientationMaskLandscapeRight;  // 24
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskAll =
    kInterfaceOrientationMaskPortrait | kInterfaceOrientationMaskPortraitUpsideDown
    | kInterfaceOrientationMaskLandscape;  // 30
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskAllButUpsideDown =
    kInterfaceOrientationMaskPortrait | kInterfaceOrientationMaskLandscape;  // 26

// The mask bit of one orientation; 0 for Unknown or a number outside 1–4.
constexpr InterfaceOrientationMask orientationMask(InterfaceOrientation orientation)
{
    const int number = static_cast<int>(orientation);
    return number >= 1 && number <= 4 ? 1u << number : 0u;
}

constexpr bool maskSupports(InterfaceOrientationMask mask, InterfaceOrientation orientation)
{
    return (mask & orientationMask(orientation)) != 0;
}

constexpr bool isPortrait(InterfaceOrientation orientation)
{
    return orientation == InterfaceOrientation::Portrait || orientation == InterfaceOrientation::PortraitUpsideDown;
}

constexpr bool isLandscape(InterfaceOrientation orientation)
{
    return orientation == InterfaceOrientation::LandscapeRight || orientation == InterfaceOrientation::LandscapeLeft;
}

}  // namespace plat
