#include "platform/web/WebViewFactory.h"

#include "platform/foundation/LockedSharedInstance.h"
#include "platform/web/FakeWebViewFactory.h"

namespace plat {

using SharedWebViewFactory = LockedSharedInstance<WebViewFactory, FakeWebViewFactory>;

std::shared_ptr<WebViewFactory> WebViewFactory::shared() { return SharedWebViewFactory::get(); }

void WebViewFactory::setShared(std::shared_ptr<WebViewFactory> factory) { SharedWebViewFactory::set(std::move(factory)); }

}  // namespace plat
