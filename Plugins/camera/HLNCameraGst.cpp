// The camera plugin's hook: its class, and on the desktop the backends of its pictures: the
// GStreamer devices (or the run's test sources) and camera pipeline, which also answer the
// image picker's questions about the camera, and the locations its pictures carry, from the
// desktop's GeoClue service (after its permission prompt).
#include <string>
#include <vector>

#include "HollinLib/HLNPluginInstallation.h"
#include "Plugins/camera/HLNCamera.h"
#include "platform/foundation/LocationProviderGeoClue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/MediaBackend.h"
#include "platform/media/MediaDevices.h"
#include "platform/screens/ImagePickerController.h"

namespace {

// The picker's camera source is there exactly while a camera (or the test video source) is,
// and takes movies where the QuickTime chain is installed: the device monitor is asked on the
// main thread at each question.
void installPickerCameraProbes(HLNDesktopBackends& desktop)
{
    plat::ImagePickerController::setCameraProbe([] {
        bool available = false;
        plat::mainQueue().runSync([&] { available = plat::MediaDevices::shared().isAvailable(plat::MediaKind::Video); });
        return available;
    });
    plat::ImagePickerController::setCameraMediaTypesProbe([] {
        bool movies = false;
        plat::mainQueue().runSync([&] { movies = plat::MediaDevices::shared().canRecordMovies(); });
        return movies ? std::vector<std::string> {plat::kMediaTypeImage, plat::kMediaTypeMovie}
                      : std::vector<std::string> {plat::kMediaTypeImage};
    });
    desktop.atEnd([] {
        plat::ImagePickerController::setCameraProbe(nullptr);
        plat::ImagePickerController::setCameraMediaTypesProbe(nullptr);
    });
}

}  // namespace

void HLNCamera::install(HLNPluginInstallation& installation)
{
    if (auto* registry = installation.registry())
        registry->registerClass<HLNCamera>(kClassName);
    if (auto* desktop = installation.desktop()) {
        desktop->atEnd(plat::installGStreamerMedia({plat::GStreamerMedia::Devices, plat::GStreamerMedia::Camera}));
        installPickerCameraProbes(*desktop);
        desktop->atEnd(plat::installGeoClueLocationProvider());
    }
}
