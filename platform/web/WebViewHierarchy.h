#pragma once
// The views an engine shows for its web view, in the shape plugins expect: the web view
// → a scroll view → the content view. The content view carries the toolkit's widget
// (a NativeView), so the window places the page there; the scroll view and the content
// view follow their parent's size. Main thread only.
#include <memory>

#include "platform/ui/Rect.h"
#include "platform/ui/ScrollView.h"

namespace plat {

class View;
class WebView;

std::shared_ptr<View> makeWebViewHierarchy(const WebView& webView, const Rect& frame);

// The scroll view of a web view. Its scroll switch is the web view's own,
// preferences().scrollEnabled: one flag, whoever sets it (an engine's settings, a
// plugin). Setting its content offset also scrolls the page there (window.scrollTo):
// the page's own scrolling is not reported back, so the model's offset is what was set
// last. Holds the web view weakly; without it, it is a plain scroll view.
class WebScrollView : public ScrollView {
public:
    WebScrollView(std::weak_ptr<WebView> webView, const Rect& frame);

    std::shared_ptr<WebView> webView() const { return m_webView.lock(); }
    bool isScrollEnabled() const override;
    void setScrollEnabled(bool enabled) override;
    void setContentOffset(Point offset) override;

private:
    std::weak_ptr<WebView> m_webView;
};

}  // namespace plat
