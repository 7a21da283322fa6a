#pragma once
// The views an engine shows for its web view, in the shape plugins expect: the web view
// → a scroll view → the content view. The content view carries the toolkit's widget
// (a NativeView), so the window places the page there; the scroll view and the content
// view follow their parent's size. Main thread only.
#include <memory>

#include "platform/ui/Rect.h"

namespace plat {

class View;
class WebView;

std::shared_ptr<View> makeWebViewHierarchy(const WebView& webView, const Rect& frame);

}  // namespace plat
