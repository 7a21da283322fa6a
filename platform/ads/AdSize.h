#pragma once
// The size of a banner ad: a width and a height in points, or a kind of size that takes
// its width from where the banner stands (flags). The named sizes are the ad server's
// standard slots; the smart banners span the full width of the banner's superview (50
// high in portrait, 32 in landscape) and the fluid size spans it 50 high. The invalid
// size (-1 x -1) gives a banner without a frame, whose loads fail. A plain value.
#include <cstdint>

#include "platform/ui/Size.h"

namespace plat {

struct AdSize {
    double width = 0;
    double height = 0;
    std::uint64_t flags = 0;
};

inline constexpr std::uint64_t kAdSizeFlagsSmartBannerPortrait = 0x12;
inline constexpr std::uint64_t kAdSizeFlagsSmartBannerLandscape = 0x1A;
inline constexpr std::uint64_t kAdSizeFlagsFluid = 0x20;

inline constexpr AdSize kAdSizeBanner {320, 50, 0};
inline constexpr AdSize kAdSizeMediumRectangle {300, 250, 0};
inline constexpr AdSize kAdSizeFullBanner {468, 60, 0};
inline constexpr AdSize kAdSizeLeaderboard {728, 90, 0};
inline constexpr AdSize kAdSizeLargeBanner {320, 100, 0};
inline constexpr AdSize kAdSizeFluid {0, 0, kAdSizeFlagsFluid};
inline constexpr AdSize kAdSizeSmartBannerPortrait {0, 0, kAdSizeFlagsSmartBannerPortrait};
inline constexpr AdSize kAdSizeSmartBannerLandscape {0, 0, kAdSizeFlagsSmartBannerLandscape};
inline constexpr AdSize kAdSizeInvalid {-1, -1, 0};

// Equal flags, and for sizes without flags equal width and height too.
bool adSizeEqual(const AdSize& a, const AdSize& b);
bool isInvalidAdSize(const AdSize& size);
// The frame size of a banner of `size` in a superview `superviewWidth` wide (0 x 0 for
// the invalid size).
Size adSizeFrameSize(const AdSize& size, double superviewWidth);

}  // namespace plat
