/*
 * Compares banner sizes and turns one into a frame size.
 */
#include "platform/ads/AdSize.h"

namespace plat {

bool adSizeEqual(const AdSize& a, const AdSize& b)
{
    if (a.flags != b.flags)
        return false;
    // Flagged sizes match on flags alone, so two fluid sizes of different widths are equal.
    return a.flags != 0 || (a.width == b.width && a.height == b.height);
}

bool isInvalidAdSize(const AdSize& size) { return adSizeEqual(size, kAdSizeInvalid); }

Size adSizeFrameSize(const AdSize& size, double superviewWidth)
{
    switch (size.flags) {
    case kAdSizeFlagsSmartBannerPortrait:
    case kAdSizeFlagsFluid:
        return {superviewWidth, 50};
    case kAdSizeFlagsSmartBannerLandscape:
        return {superviewWidth, 32};
    default:
        break;
    }
    // A flagless size, or one with unknown flags, keeps its own width and height; only the invalid
    // size becomes 0 x 0.
    if (isInvalidAdSize(size))
        return {0, 0};
    return {size.width, size.height};
}

}  // namespace plat
