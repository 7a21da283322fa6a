#pragma once
// The settings an engine applies to its web view, as one value. The WebKitGTK backend
// applies what WebKit has: media playback needing a user gesture, inline playback,
// minimum font size (rounded, never below 0), back/forward swipe gestures, and the main
// scroll and overscroll switches (as user style sheets). The others have no desktop
// meaning and are only kept, so that engines can be tested against them. Defaults are
// the platform's own. A plain value; any thread.
namespace plat {

enum class ScrollDecelerationRate { Normal, Fast };

struct WebViewPreferences {
    bool mediaPlaybackRequiresUserAction = true;
    bool allowsInlineMediaPlayback = false;
    double minimumFontSize = 0;
    bool allowsBackForwardNavigationGestures = false;
    // Main document scrolling; off keeps the page where it is (script and inner
    // scrollable elements still scroll).
    bool scrollEnabled = true;
    // Overscroll ("bouncing") at the page's edges.
    bool bounces = true;

    // Kept only.
    bool suppressesIncrementalRendering = false;
    bool allowsAirPlayForMediaPlayback = true;
    bool allowsLinkPreview = false;
    bool keyboardDisplayRequiresUserAction = true;
    bool scalesPageToFit = false;
    double gapBetweenPages = 0;
    double pageLength = 0;
    long paginationMode = 0;
    long paginationBreakingMode = 0;
    ScrollDecelerationRate decelerationRate = ScrollDecelerationRate::Fast;

    bool operator==(const WebViewPreferences&) const = default;
};

}  // namespace plat
