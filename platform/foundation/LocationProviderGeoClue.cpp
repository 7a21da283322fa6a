#include "platform/foundation/LocationProviderGeoClue.h"

#include <geoclue.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"

namespace plat {

namespace {

Location locationFrom(GClueLocation* found)
{
    Location location;
    location.latitude = gclue_location_get_latitude(found);
    location.longitude = gclue_location_get_longitude(found);
    const double altitude = gclue_location_get_altitude(found);
    if (altitude != -DBL_MAX)  // GeoClue's "unknown"
        location.altitude = altitude;
    if (GVariant* stamp = gclue_location_get_timestamp(found)) {
        guint64 seconds = 0;
        guint64 microseconds = 0;
        g_variant_get(stamp, "(tt)", &seconds, &microseconds);
        location.timestamp = static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6;
    } else {
        location.timestamp = static_cast<double>(g_get_real_time()) / 1e6;
    }
    return location;
}

// GeoClue tells a client of a location it already has twice (in the Start answer's
// properties and by signal), and GClueSimple fetches it once for each; freed while the
// second fetch is on its way, it is used after it was freed when that fetch ends. So a
// finished client is let go a few seconds later, once its fetches have ended.
void releaseLater(GRef<GClueSimple> simple)
{
    // The timeout holds the client's reference until it has run.
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, 5, [](gpointer) { return G_SOURCE_REMOVE; }, simple.release(),
                               g_object_unref);
}

}  // namespace

// One start. The provider owns it and clears `owner` when it ends, so a GLib callback
// that comes later (each holds a reference) finds no provider and only cleans up.
struct GeoClueLocationProvider::Session {
    GeoClueLocationProvider* owner = nullptr;
    GRef<GCancellable> cancellable = adoptGRef(g_cancellable_new());
    GRef<GClueSimple> simple;
    gulong locationChanged = 0;
    TimerId timeout = 0;
    std::string reported;  // the object path of the last location told

    ~Session()
    {
        if (locationChanged)
            g_signal_handler_disconnect(simple.get(), locationChanged);
        if (simple)
            releaseLater(std::move(simple));
    }

    static void started(GObject*, GAsyncResult* result, gpointer data)
    {
        std::shared_ptr<Session> self = std::move(*static_cast<std::shared_ptr<Session>*>(data));
        delete static_cast<std::shared_ptr<Session>*>(data);
        GUniqueOutPtr<GError> error;
        GRef<GClueSimple> simple = adoptGRef(gclue_simple_new_finish(result, error.outPtr()));
        if (!self->owner)
            return;
        if (!simple) {
            self->owner->fail(errorFromGError(error.get(), "cannot get a location from GeoClue"));
            return;
        }
        if (self->timeout)
            mainQueue().cancel(std::exchange(self->timeout, 0));
        self->simple = std::move(simple);
        self->locationChanged = g_signal_connect(self->simple.get(), "notify::location",
                                                 G_CALLBACK(+[](GClueSimple*, GParamSpec*, gpointer session) {
                                                     static_cast<Session*>(session)->report();
                                                 }),
                                                 self.get());
        self->report();
    }

    // Tells the current location, once per location GeoClue made (it may come twice).
    void report()
    {
        GClueLocation* found = gclue_simple_get_location(simple.get());
        if (!owner || !found)
            return;
        // (A proxy of GeoClue's object; inside a sandbox, libgeoclue's own copy of the portal's.)
        const char* path = G_IS_DBUS_PROXY(found) ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(found)) : nullptr;
        if (path && reported == path)
            return;
        reported = path ? path : "";
        owner->deliverLocation(locationFrom(found));  // last: the delegate may stop us
    }
};

GeoClueLocationProvider::GeoClueLocationProvider(std::string desktopId, Duration timeout)
    : m_desktopId(std::move(desktopId))
    , m_timeout(timeout)
{
}

GeoClueLocationProvider::~GeoClueLocationProvider()
{
    endSession();
}

void GeoClueLocationProvider::startUpdatingLocation()
{
    assertMainThread("GeoClueLocationProvider::startUpdatingLocation");
    if (m_session)
        return;
    LocationProvider::startUpdatingLocation();
    auto session = std::make_shared<Session>();
    session->owner = this;
    m_session = session;
    std::weak_ptr<Session> weakSession = session;
    session->timeout = mainQueue().postAfter(m_timeout, [weakSession, seconds = m_timeout.count()] {
        auto session = weakSession.lock();
        if (session && session->owner) {
            session->timeout = 0;
            char text[64];
            std::snprintf(text, sizeof text, "no location from GeoClue within %g s", seconds);
            session->owner->fail(Error::fromCode(LocationError::TimedOut, text));
        }
    });
    gclue_simple_new(m_desktopId.c_str(), GCLUE_ACCURACY_LEVEL_STREET, session->cancellable.get(),
                     Session::started, new std::shared_ptr<Session>(session));
}

void GeoClueLocationProvider::stopUpdatingLocation()
{
    endSession();
    LocationProvider::stopUpdatingLocation();
}

void GeoClueLocationProvider::endSession()
{
    auto session = std::exchange(m_session, nullptr);
    if (!session)
        return;
    session->owner = nullptr;
    if (session->timeout)
        mainQueue().cancel(std::exchange(session->timeout, 0));
    g_cancellable_cancel(session->cancellable.get());
}

// Ends the start, then tells the delegate (which may stop or start us again).
void GeoClueLocationProvider::fail(const Error& error)
{
    endSession();
    log("Location: " + error.reason());
    deliverFailure(error);
}

ServiceUndo installGeoClueLocationProvider(Duration timeout)
{
    return LocationProvider::service().install([timeout] {
        auto bundle = Bundle::main();
        std::string desktopId = bundle ? bundle->bundleIdentifier() : "";
        return std::make_shared<GeoClueLocationProvider>(desktopId.empty() ? "hollin-run" : desktopId, timeout);
    });
}

}  // namespace plat
