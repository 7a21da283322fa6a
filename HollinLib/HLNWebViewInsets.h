#pragma once
// What keeps the host's web view from the edges of the host's view, and the rule that
// turns it into the web view's frame. Each contributor sets its own part on the host view
// controller (HLNViewController::setWebViewInsets); only the host computes and sets the
// frame, so the order in which contributors speak does not matter:
// - the status bar's band at the top is the larger of what the status bar keeps (its
//   plugin's reading of the overlay, the bar's height and the safe area) and, while a
//   contributor asks to stay below the status bar, the bar's whole height;
// - the banner's bands stack inside the view below that band: a banner beside the page
//   at the top starts where the status bar's band ends;
// - the keyboard covers the bottom of the view, a banner there included: the bottom
//   inset is the larger of the two.
// Left and right: the largest inset any contributor keeps. A value type; any thread.
#include <array>
#include <cstddef>

#include "platform/ui/EdgeInsets.h"
#include "platform/ui/Rect.h"

enum class HLNWebViewInsetSource { StatusBar, Banner, Keyboard };

struct HLNWebViewInsets {
    plat::EdgeInsets edges;
    // The contributor's bands start below the status bar's whole height, whatever the
    // status bar itself keeps (the banner's "offsetTopBar").
    bool belowStatusBar = false;

    friend bool operator==(const HLNWebViewInsets&, const HLNWebViewInsets&) = default;
};

class HLNWebViewLayout {
public:
    const HLNWebViewInsets& insets(HLNWebViewInsetSource source) const { return m_parts[index(source)]; }
    void setInsets(HLNWebViewInsetSource source, const HLNWebViewInsets& insets) { m_parts[index(source)] = insets; }

    // The band at the top that the status bar keeps from the page, with the status bar
    // `statusBarHeight` high (0 while hidden).
    double statusBarBand(double statusBarHeight) const;
    // The web view's frame inside `bounds` (the host view's bounds); never of negative size.
    plat::Rect webViewFrame(const plat::Rect& bounds, double statusBarHeight) const;

private:
    static std::size_t index(HLNWebViewInsetSource source) { return static_cast<std::size_t>(source); }

    std::array<HLNWebViewInsets, 3> m_parts {};
};
