#include "platform/foundation/LocationProvider.h"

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

void LocationProvider::resetForTesting()
{
    g_factory = nullptr;
    g_lastMade.reset();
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
