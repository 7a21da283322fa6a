/*
 * Answers whether the camera is refused, builds the alert that says so, and opens the system
 * settings for the alert's second button.
 */
#include "platform/screens/CameraPermissionAlert.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Url.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/ui/Application.h"

namespace plat {

bool cameraAccessProhibited()
{
    const auto status = CaptureAuthorization::status(CaptureAuthorization::MediaType::Video);
    return status == CaptureAuthorization::Restricted || status == CaptureAuthorization::Denied;
}

Alert cameraPermissionAlert()
{
    auto bundle = Bundle::main();
    // Without a main bundle, or with a display name that is not a string, the title stays empty.
    auto name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleDisplayName") : std::nullopt;
    Alert alert;
    alert.title = name && name->is_string() ? name->get<std::string>() : std::string();
    alert.message = "Access to the camera has been prohibited; please enable it in the Settings app to continue.";
    alert.buttons = {AlertButton("OK", AlertButtonStyle::Cancel), AlertButton("Settings")};
    return alert;
}

void openSettings()
{
    // If the settings URL string does not parse, nothing is opened.
    if (auto url = Url::parse(Application::kOpenSettingsURLString))
        Application::shared()->openURL(*url);
}

}  // namespace plat
