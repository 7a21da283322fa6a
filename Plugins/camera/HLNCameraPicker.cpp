/*
 * Builds the picker for one takePicture request and refreshes the status bar each time the picker
 * is about to appear. createFromPictureOptions keeps a copy of the options, then sets the source,
 * the editing flag, the media types and, for the camera only, the device.
 */
#include "Plugins/camera/HLNCameraPicker.h"

#include "platform/foundation/MainQueue.h"

std::shared_ptr<HLNCameraPicker> HLNCameraPicker::createFromPictureOptions(const HLNPictureOptions& options)
{
    auto picker = std::make_shared<HLNCameraPicker>();
    picker->m_options = options;
    picker->setSourceType(static_cast<int>(options.sourceType));
    picker->setAllowsEditing(options.allowsEditing);
    // The camera source ignores mediaType. A cameraDirection of 1 picks the front device; every
    // other value, 0 and 2 included, picks the rear one.
    if (options.sourceType == HLNPictureOptions::Camera) {
        picker->setMediaTypes({plat::kMediaTypeImage});
        picker->setCameraDevice(options.cameraDirection == 1 ? plat::ImagePickerCameraDevice::Front
                                                             : plat::ImagePickerCameraDevice::Rear);
    } else if (options.mediaType == HLNPictureOptions::AllMedia) {
        // AllMedia offers whatever the base class reports as available for that source.
        picker->setMediaTypes(availableMediaTypes(static_cast<int>(options.sourceType)));
    } else if (options.mediaType == HLNPictureOptions::Video) {
        picker->setMediaTypes({plat::kMediaTypeMovie});
    } else {
        picker->setMediaTypes({plat::kMediaTypeImage});
    }
    return picker;
}

void HLNCameraPicker::viewWillAppear(bool animated)
{
    // The task holds only a weak pointer, so it does not keep alive or touch a picker that is gone
    // by the time the queue runs it.
    std::weak_ptr<plat::ViewController> weakSelf = weak_from_this();
    plat::mainQueue().post([weakSelf] {
        if (auto self = weakSelf.lock())
            self->setNeedsStatusBarAppearanceUpdate();
    });
    plat::ImagePickerController::viewWillAppear(animated);
}
