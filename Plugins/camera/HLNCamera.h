#pragma once
// HLNCamera: takes a picture with the camera, or picks a picture or a movie from the photo
// library, and answers the page once per request.
//
// takePicture reads its options and checks the source in the background; everything
// else (the pending flag, the picker, the permission alert, the presentation, every
// answer) happens on the main thread. The picker shows full screen, or on a tablet for
// the library sources in a popover at the page's rectangle. A request ends with exactly
// one answer: the picture or movie, a cancel (its text by the permissions), "no image
// selected" when a popover is tapped away, or "has no access to camera" from the
// permission alert. A new request dismisses an earlier picker that still shows; the
// earlier request then gets no answer.
//
// The picture (edited or original, optionally upright and scaled to fit the target) is
// decoded, redrawn and encoded in the background, then answered by destination: 0 its
// base64 text, 1 a file tmp/hln_photo_NNN.jpg|png (its file URL through the command
// delegate's URL transformer), 2 a library pick's reference URL or, for a camera picture,
// a new album asset's URL. With "CameraUsesGeolocation", a camera JPEG for destination 0
// or 1 is held back while a location is asked for; its capture EXIF and a GPS block (none
// when the location fails or does not come within the time-out) are then written into
// the JPEG and the final answer goes out. Each request keeps its own state.
//
// cleanup removes the hln_photo_ items of the container's tmp. Owned by the host; main
// thread only (background work holds the plugin weakly).
#include <memory>
#include <optional>
#include <string>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/camera/HLNCameraPicker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocationProvider.h"
#include "platform/foundation/MainQueue.h"
#include "platform/screens/ImagePickerController.h"

class HLNPluginInstallation;
#include "platform/ui/PopoverController.h"

class HLNCamera : public HLNPlugin,
                  public plat::ImagePickerControllerDelegate,
                  public plat::PopoverControllerDelegate,
                  public plat::LocationProviderDelegate {
public:
    static constexpr const char* kClassName = "HLNCamera";
    // The plugin folder's hook (HLNPluginInstallation.h); defined with its backends.
    static void install(HLNPluginInstallation& installation);
    static constexpr const char* kTempPrefix = "hln_photo_";
    static constexpr double kAlbumQuality = 0.9;
    static constexpr plat::Duration kLocationTimeout {15};
    static constexpr double kLocationAccuracy = 10;  // metres

    HLNCamera();
    std::string className() const override { return kClassName; }

    // --- actions ---
    void takePicture(const HLNInvokedUrlCommand& command);
    void repositionPopover(const HLNInvokedUrlCommand& command);
    void cleanup(const HLNInvokedUrlCommand& command);

    std::shared_ptr<HLNCameraPicker> pickerController() const { return m_pickerController; }
    bool usesGeolocation() const;
    bool popoverSupported() const;
    void setLocationTimeout(plat::Duration timeout) { m_locationTimeout = timeout; }

    // --- the picker, popover and location answers ---
    void imagePickerControllerDidFinishPicking(plat::ImagePickerController& picker,
                                               const plat::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(plat::ImagePickerController& picker) override;
    void imagePickerControllerWillShowScreen(plat::ImagePickerController& picker, plat::ViewController& screen) override;
    void popoverControllerDidDismissPopover(plat::PopoverController& popover) override;
    void locationProviderDidUpdate(plat::LocationProvider& provider, const plat::Location& location) override;
    void locationProviderDidFail(plat::LocationProvider& provider, const plat::Error& error) override;

    struct Request;
    // What a background step formed, turned into the answer on the main thread.
    struct Formed;

private:
    void presentPicker(HLNCallbackId callbackId, HLNPictureOptions options, bool cameraDenied);
    void showPermissionAlert(const std::shared_ptr<HLNCameraPicker>& picker);
    void displayPopover(const std::shared_ptr<HLNCameraPicker>& picker, const HLNValue& popoverOptions);
    void finishPicking(const std::shared_ptr<Request>& request, const plat::ImagePickerInfo& info);
    void deliver(const std::shared_ptr<Request>& request, const Formed& formed);
    void startLocationRequest(const std::shared_ptr<Request>& request);
    void finishLocationRequest(std::shared_ptr<Request> request, std::optional<plat::Location> location);
    void send(const HLNCallbackId& callbackId, const HLNPluginResult& result);
    // Clears the pending flag and the picker while they still belong to the request.
    void endRequest(const std::shared_ptr<HLNCameraPicker>& picker);
    std::shared_ptr<Request> requestOf(const std::shared_ptr<HLNCameraPicker>& picker) const;
    std::string transformedUrl(const std::string& url) const;

    std::shared_ptr<HLNCameraPicker> m_pickerController;
    std::shared_ptr<Request> m_locationRequest;
    plat::Duration m_locationTimeout = kLocationTimeout;
};
