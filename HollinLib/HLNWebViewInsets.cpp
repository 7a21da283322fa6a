/*
 * Turns the three stored contributor parts into the top status-bar band and the web view's frame;
 * both are reads of m_parts that change nothing.
 */
#include "HollinLib/HLNWebViewInsets.h"

#include <algorithm>

double HLNWebViewLayout::statusBarBand(double statusBarHeight) const
{
    // Example: the status bar keeps 20 and a banner asks to stay below a 44-high bar, so the band
    // is 44.
    double band = insets(HLNWebViewInsetSource::StatusBar).edges.top;
    for (const auto& part : m_parts) {
        if (part.belowStatusBar)
            band = std::max(band, statusBarHeight);
    }
    return band;
}

plat::Rect HLNWebViewLayout::webViewFrame(const plat::Rect& bounds, double statusBarHeight) const
{
    const plat::EdgeInsets& banner = insets(HLNWebViewInsetSource::Banner).edges;
    const plat::EdgeInsets& keyboard = insets(HLNWebViewInsetSource::Keyboard).edges;
    const plat::EdgeInsets& statusBar = insets(HLNWebViewInsetSource::StatusBar).edges;
    const double top = statusBarBand(statusBarHeight) + banner.top;
    // The keyboard overlaps a bottom banner instead of stacking with it, so the larger of the two
    // wins.
    const double bottom = std::max(statusBar.bottom + banner.bottom, keyboard.bottom);
    double left = 0;
    double right = 0;
    for (const auto& part : m_parts) {
        left = std::max(left, part.edges.left);
        right = std::max(right, part.edges.right);
    }
    return plat::Rect(bounds.origin.x + left, bounds.origin.y + top,
                      std::max(0.0, bounds.size.width - left - right), std::max(0.0, bounds.size.height - top - bottom));
}
