/*
 * Holds the process's one WebViewFactory in a service, made lazily as a FakeWebViewFactory until
 * setShared() puts another in its place.
 */
#include "platform/web/WebViewFactory.h"

#include "platform/web/FakeWebViewFactory.h"

namespace plat {

namespace {
constinit Service<WebViewFactory> g_service("WebViewFactory", ServiceThreads::AnyLocked, service_order::kWeb + 10,
                                            &Service<WebViewFactory>::makeNew<FakeWebViewFactory>);
}

Service<WebViewFactory>& WebViewFactory::service() { return g_service; }
std::shared_ptr<WebViewFactory> WebViewFactory::shared() { return g_service.get(); }
void WebViewFactory::setShared(std::shared_ptr<WebViewFactory> factory) { g_service.replace(std::move(factory)); }

}  // namespace plat
