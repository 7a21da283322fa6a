#include "platform/web/DefaultUserAgent.h"

#include <mutex>

#include "platform/web/FakeDefaultUserAgent.h"

namespace plat {

namespace {
std::mutex g_mutex;
std::shared_ptr<DefaultUserAgent> g_current;
}  // namespace

std::shared_ptr<DefaultUserAgent> DefaultUserAgent::current()
{
    std::lock_guard lock(g_mutex);
    if (!g_current)
        g_current = std::make_shared<FakeDefaultUserAgent>();
    return g_current;
}

void DefaultUserAgent::setCurrent(std::shared_ptr<DefaultUserAgent> provider)
{
    std::lock_guard lock(g_mutex);
    g_current = std::move(provider);
}

}  // namespace plat
