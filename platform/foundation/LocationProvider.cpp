#include "platform/foundation/LocationProvider.h"

#include "platform/foundation/Service.h"

namespace plat {

namespace {

LocationProvider::Factory g_factory;
std::weak_ptr<LocationProvider> g_lastMade;

}  // namespace

std::shared_ptr<LocationProvider> LocationProvider::make()
{
    auto provider = g_factory ? g_factory() : nullptr;
    if (!provider)
        provider = std::make_shared<LocationProvider>();
    g_lastMade = provider;
    return provider;
}

void LocationProvider::setFactory(Factory factory)
{
    g_factory = std::move(factory);
}

std::shared_ptr<LocationProvider> LocationProvider::lastMade()
{
    return g_lastMade.lock();
}

namespace {
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kFoundation + 70, "LocationProvider", [] {
    g_factory = nullptr;
    g_lastMade.reset();
});
}

void LocationProvider::deliverLocation(const Location& location)
{
    if (!m_updating)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->locationProviderDidUpdate(*this, location);
}

void LocationProvider::deliverFailure(const Error& error)
{
    if (!m_updating)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->locationProviderDidFail(*this, error);
}

}  // namespace plat
