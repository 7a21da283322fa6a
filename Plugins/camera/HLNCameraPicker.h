#pragma once
// HLNCameraPicker: the image picker of one takePicture request. It carries the request's
// options, its callback id, the web view it was made for and, on a tablet, the popover
// that shows it. The status bar hides while it shows. Main thread only.
#include <memory>
#include <string>

#include "HollinLib/HLNCallbackId.h"
#include "Plugins/camera/HLNPictureOptions.h"
#include "platform/screens/ImagePickerController.h"
#include "platform/ui/PopoverController.h"

class HLNCameraPicker : public plat::ImagePickerController {
public:
    // A picker for the options: the camera takes pictures only, with the options' camera
    // device; the library sources offer pictures, movies or all, by the media type.
    static std::shared_ptr<HLNCameraPicker> createFromPictureOptions(const HLNPictureOptions& options);

    const HLNPictureOptions& pictureOptions() const { return m_options; }
    const HLNCallbackId& callbackId() const { return m_callbackId; }
    void setCallbackId(HLNCallbackId id) { m_callbackId = std::move(id); }
    const std::shared_ptr<plat::View>& webView() const { return m_webView; }
    void setWebView(std::shared_ptr<plat::View> view) { m_webView = std::move(view); }
    const std::shared_ptr<plat::PopoverController>& pickerPopoverController() const { return m_popover; }
    void setPickerPopoverController(std::shared_ptr<plat::PopoverController> popover) { m_popover = std::move(popover); }

    bool prefersStatusBarHidden() const override { return true; }
    // Asks for a status-bar update on the next main-queue pass.
    void viewWillAppear(bool animated) override;

private:
    HLNPictureOptions m_options;
    HLNCallbackId m_callbackId;
    std::shared_ptr<plat::View> m_webView;
    std::shared_ptr<plat::PopoverController> m_popover;
};
