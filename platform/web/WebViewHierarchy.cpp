/*
 * Builds the view tree plugins expect for a web view, and a scroll view that forwards its scroll
 * switch and offset to that web view. The top view holds a WebScrollView, which holds a NativeView
 * carrying the web view's widget; both children resize with their parent. Without a live web view,
 * the scroll switch uses ScrollView's own state.
 */
#include "platform/web/WebViewHierarchy.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/ui/NativeView.h"
#include "platform/web/WebView.h"

namespace plat {

namespace {

// A finite number as script text (the C locale's shortest form).
std::string numberText(double value)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // On a conversion error the script gets 0 rather than a partial number.
    return error == std::errc() ? std::string(buffer, end) : "0";
}

}  // namespace

std::shared_ptr<View> makeWebViewHierarchy(const WebView& webView, const Rect& frame)
{
    auto top = std::make_shared<View>(frame);
    // Children start at the top view's origin: a frame at (10,20) sized 300x400 gives them
    // (0,0,300,400).
    const Rect bounds {{0, 0}, frame.size};
    // Empty when the web view is not owned by a shared_ptr; the scroll view then acts as a plain
    // one.
    auto owner = std::const_pointer_cast<WebView>(webView.weak_from_this().lock());
    auto scrollView = std::make_shared<WebScrollView>(owner, bounds);
    auto contentView = std::make_shared<NativeView>(webView.nativeWidget(), bounds);
    constexpr AutoresizingMask flexible = kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight;
    scrollView->setAutoresizingMask(flexible);
    contentView->setAutoresizingMask(flexible);
    scrollView->addSubview(contentView);
    top->addSubview(scrollView);
    return top;
}

WebScrollView::WebScrollView(std::weak_ptr<WebView> webView, const Rect& frame)
    : ScrollView(frame)
    , m_webView(std::move(webView))
{
}

bool WebScrollView::isScrollEnabled() const
{
    auto view = webView();
    return view ? view->preferences().scrollEnabled : ScrollView::isScrollEnabled();
}

void WebScrollView::setScrollEnabled(bool enabled)
{
    auto view = webView();
    if (!view) {
        ScrollView::setScrollEnabled(enabled);
        return;
    }
    if (view->preferences().scrollEnabled == enabled)
        return;
    WebViewPreferences preferences = view->preferences();
    preferences.scrollEnabled = enabled;
    view->setPreferences(preferences);
}

void WebScrollView::setContentOffset(Point offset)
{
    // The page first: the delegate, told next, may set another offset.
    auto view = webView();
    // Non-finite offsets have no script number form, so only the model takes them.
    if (view && std::isfinite(offset.x) && std::isfinite(offset.y))
        view->evaluateJavaScript("window.scrollTo(" + numberText(offset.x) + "," + numberText(offset.y) + ")", {});
    ScrollView::setContentOffset(offset);
}

}  // namespace plat
