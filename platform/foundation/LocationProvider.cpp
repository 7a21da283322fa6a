/*
 * Holds the main-thread factory slot for providers and a weak record of the last one made. make()
 * falls back to the base model when no factory is installed or the factory returns null. Delivery
 * reaches the delegate only while updating.
 */
#include "platform/foundation/LocationProvider.h"

#include "platform/foundation/Service.h"

namespace plat {

namespace {

constinit ServiceSlot<LocationProvider::Factory> g_factory("LocationProvider", ServiceThreads::Main,
                                                           service_order::kFoundation + 70);
// Weak, so lastMade() keeps no provider alive; the service reset enrolled below clears it.
std::weak_ptr<LocationProvider> g_lastMade;

}  // namespace

ServiceSlot<LocationProvider::Factory>& LocationProvider::service() { return g_factory; }

std::shared_ptr<LocationProvider> LocationProvider::make()
{
    auto factory = g_factory.get();
    auto provider = factory ? factory() : nullptr;
    if (!provider)
        provider = std::make_shared<LocationProvider>();
    g_lastMade = provider;
    return provider;
}

std::shared_ptr<LocationProvider> LocationProvider::lastMade()
{
    return g_lastMade.lock();
}

namespace {
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kFoundation + 70, "LocationProvider::lastMade", [] { g_lastMade.reset(); });
}

void LocationProvider::deliverLocation(const Location& location)
{
    if (!m_updating)
        return;
    // A delegate that is already gone is skipped silently.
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
