#include "platform/web/WebViewFactory.h"

#include <mutex>

#include "platform/web/FakeWebViewFactory.h"

namespace plat {

namespace {
std::mutex g_mutex;
std::shared_ptr<WebViewFactory> g_shared;
}  // namespace

std::shared_ptr<WebViewFactory> WebViewFactory::shared()
{
    std::lock_guard lock(g_mutex);
    if (!g_shared)
        g_shared = std::make_shared<FakeWebViewFactory>();
    return g_shared;
}

void WebViewFactory::setShared(std::shared_ptr<WebViewFactory> factory)
{
    std::lock_guard lock(g_mutex);
    g_shared = factory ? std::move(factory) : std::make_shared<FakeWebViewFactory>();
}

}  // namespace plat
