// The camera plugin's hook: its class, and on the desktop the locations its pictures carry,
// from the desktop's GeoClue service (after its permission prompt).
#include "HollinLib/HLNPluginInstallation.h"
#include "Plugins/camera/HLNCamera.h"
#include "platform/foundation/LocationProviderGeoClue.h"

void HLNCamera::install(HLNPluginInstallation& installation)
{
    if (auto* registry = installation.registry())
        registry->registerClass<HLNCamera>(kClassName);
    if (auto* desktop = installation.desktop()) {
        plat::installGeoClueLocationProvider();
        desktop->atEnd([] { plat::LocationProvider::setFactory(nullptr); });
    }
}
