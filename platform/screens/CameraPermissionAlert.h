#pragma once
// The alert a camera screen shows over itself when the person has refused the camera
// (CaptureAuthorization: restricted or denied): the application's display name as its
// title, the message that access is prohibited, "OK" (cancel, button 0) and "Settings"
// (button 1), whose answer openSettings() serves. Main thread.
#include "platform/ui/Alert.h"

namespace plat {

// Whether the camera may not be used (restricted or denied; not yet determined is asked
// by the platform itself).
bool cameraAccessProhibited();
Alert cameraPermissionAlert();
// Opens the system settings (logged on the desktop, where nothing handles them).
void openSettings();

}  // namespace plat
