#include "platform/web/WebViewHierarchy.h"

#include "platform/ui/NativeView.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/WebView.h"

namespace plat {

std::shared_ptr<View> makeWebViewHierarchy(const WebView& webView, const Rect& frame)
{
    auto top = std::make_shared<View>(frame);
    const Rect bounds {{0, 0}, frame.size};
    auto scrollView = std::make_shared<ScrollView>(bounds);
    auto contentView = std::make_shared<NativeView>(webView.nativeWidget(), bounds);
    constexpr AutoresizingMask flexible = kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight;
    scrollView->setAutoresizingMask(flexible);
    contentView->setAutoresizingMask(flexible);
    scrollView->addSubview(contentView);
    top->addSubview(scrollView);
    return top;
}

}  // namespace plat
