#pragma once
// The desktop's location provider: GeoClue2, through libgeoclue's GClueSimple on the
// system bus, at street-level accuracy. The desktop's GeoClue agent asks the person
// before it answers an application.
//
// Once started, it always ends with a location or a failure: GeoClue not on the bus,
// GeoClue refusing the application, or no location within the time-out (15 s unless the
// caller gives another). Each later location GeoClue reports comes as another update
// while it is started (a location told twice is told once). stop lets the client go;
// starting again begins afresh.
//
// installGeoClueLocationProvider() makes it LocationProvider::make()'s provider until its
// undo runs (the camera plugin's desktop hook does so), with the main bundle's identifier
// as the desktop id GeoClue shows. Main thread only; the main thread's GLib main context drives it.
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/LocationProvider.h"

namespace plat {

class GeoClueLocationProvider final : public LocationProvider {
public:
    static constexpr Duration kDefaultTimeout = Duration(15);

    explicit GeoClueLocationProvider(std::string desktopId, Duration timeout = kDefaultTimeout);
    ~GeoClueLocationProvider() override;

    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;

private:
    struct Session;  // one start: GeoClue's client, its cancellable and the time-out
    void endSession();
    void fail(const Error& error);

    std::string m_desktopId;
    Duration m_timeout;
    std::shared_ptr<Session> m_session;
};

[[nodiscard]] ServiceUndo installGeoClueLocationProvider(Duration timeout = GeoClueLocationProvider::kDefaultTimeout);

}  // namespace plat
