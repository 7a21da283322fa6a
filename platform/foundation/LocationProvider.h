#pragma once
// Where the device is: a provider that, once started, tells its weak delegate of location
// updates or of a failure, on the main thread. Settings: the desired accuracy in metres
// and a when-in-use authorisation request.
//
// make() gives the installed backend's provider (the desktop's asks GeoClue) or, with
// none installed, the model, whose updates and failures the tests deliver
// (deliverLocation, deliverFailure); lastMade() is the most recent one, for tests. A
// provider delivers only while started. Main thread only.
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "platform/foundation/Error.h"
#include "platform/foundation/ServiceSlot.h"

namespace plat {

// Failures of a provider's own (a backend's library errors keep their own domain).
enum class LocationError { TimedOut = 1 };
constexpr const char* errorDomain(LocationError) { return "location"; }

struct Location {
    double latitude = 0;
    double longitude = 0;
    double altitude = std::nan("");  // metres above sea level; NaN when unknown
    double timestamp = 0;            // seconds since 1970, UTC
};

class LocationProvider;

class LocationProviderDelegate {
public:
    virtual ~LocationProviderDelegate() = default;
    virtual void locationProviderDidUpdate(LocationProvider& provider, const Location& location) = 0;
    virtual void locationProviderDidFail(LocationProvider& provider, const Error& error) = 0;
};

class LocationProvider : public std::enable_shared_from_this<LocationProvider> {
public:
    using Factory = std::function<std::shared_ptr<LocationProvider>()>;
    static std::shared_ptr<LocationProvider> make();
    // The installed backend's factory; setFactory() replaces it for good.
    static ServiceSlot<Factory>& service();
    static void setFactory(Factory factory) { service().replace(std::move(factory)); }
    static std::shared_ptr<LocationProvider> lastMade();

    LocationProvider() = default;
    virtual ~LocationProvider() = default;
    LocationProvider(const LocationProvider&) = delete;
    LocationProvider& operator=(const LocationProvider&) = delete;

    double desiredAccuracy() const { return m_desiredAccuracy; }
    void setDesiredAccuracy(double metres) { m_desiredAccuracy = metres; }
    void setDelegate(std::weak_ptr<LocationProviderDelegate> delegate) { m_delegate = std::move(delegate); }

    virtual void requestWhenInUseAuthorization() { m_authorizationRequested = true; }
    virtual void startUpdatingLocation() { m_updating = true; }
    virtual void stopUpdatingLocation() { m_updating = false; }
    bool isUpdating() const { return m_updating; }
    bool authorizationRequested() const { return m_authorizationRequested; }

    // Tell the delegate (only while started).
    void deliverLocation(const Location& location);
    void deliverFailure(const Error& error);

private:
    double m_desiredAccuracy = 0;
    bool m_updating = false;
    bool m_authorizationRequested = false;
    std::weak_ptr<LocationProviderDelegate> m_delegate;
};

}  // namespace plat
