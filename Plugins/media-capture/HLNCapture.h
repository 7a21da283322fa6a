#pragma once
// HLNCapture (service "Capture"): what the page may capture and the format of media files.
// - getMediaModes: evaluates "navigator.device.capture.setSupportedModes(<modes>);" with
//   {"image": [jpeg, png] or null, "video": [quicktime] or null, "audio": null}: images
//   when a camera (or the test video source) is there, video when movies can also be
//   recorded; no plugin result. The devices are probed off the main thread, so the script
//   runs once they are known.
// - getFormatData(path[, type]): {"codecs": null, "bitrate", "height", "width",
//   "duration"}. The type is the one given, else the file plugin's for the path (none:
//   {code 2}); a non-text path is {code 2} too. Images: the header's size with the EXIF
//   orientation applied; video and audio: the media inspector, off the main thread, the
//   answer on the main thread. An unreadable file answers the zeros.
// - captureImage / captureVideo(options): the camera picker (a fresh one per request),
//   presented over the top of the host's screens. A photo is encoded as JPEG (quality
//   0.5) and written to <tmp>/photo_NNN.jpg (the first free number, never replacing a
//   file) off the main thread, and saved to the photo album (not awaited); a movie (or a
//   video of the fallback type) is answered with its file. Answers: [media record];
//   cancel {code 3}; nothing usable {code 0}; the photo not written: status 6 {code 0};
//   no camera (or no movie type for video) {code 20}; camera access refused: the picker
//   shows with the permission alert over it, either button {code 4}.
// - captureAudio(options): presents the recorder screen (HLNAudioRecorderViewController,
//   which answers when it closes) over the top of the host's screens, with
//   options.duration seconds as the limit (0, negative or not a number: none); {code 20}
//   without an audio recorder (no microphone or test source, or no WAV encoder), {code 1}
//   while the recorder is up.
// Error objects {"code": n} with status 9. Created and owned by the host; main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNValue.h"
#include "platform/foundation/Error.h"
#include "platform/media/MediaDevices.h"
#include "platform/screens/ImagePickerController.h"

class HLNPluginInstallation;

class HLNCapture : public HLNPlugin, public plat::ImagePickerControllerDelegate {
public:
    static constexpr const char* kClassName = "HLNCapture";
    // The plugin folder's hook (HLNPluginInstallation.h); defined with its GStreamer backend.
    static void install(HLNPluginInstallation& installation);

    enum ErrorCode {
        InternalError = 0,
        ApplicationBusy = 1,
        InvalidArgument = 2,
        NoMediaFiles = 3,
        PermissionDenied = 4,
        NotSupported = 20,
    };

    HLNCapture();
    std::string className() const override { return kClassName; }
    void pluginInitialize() override;

    void captureAudio(const HLNInvokedUrlCommand& command);
    void captureImage(const HLNInvokedUrlCommand& command);
    void captureVideo(const HLNInvokedUrlCommand& command);
    void getMediaModes(const HLNInvokedUrlCommand& command);
    void getFormatData(const HLNInvokedUrlCommand& command);

    // The supported-modes object getMediaModes writes into the page, from the camera's answers.
    static HLNValue supportedModes(const plat::MediaDevices::CameraAvailability& found);
    // The format-data object of a file of a MIME type (blocking: video and audio are read
    // by the media inspector); zeros when it cannot be read.
    static HLNValue formatData(const std::string& path, const std::string& mimeType);

    // The media record of a file: name, fullPath, localURL (the file plugin's URL for the
    // path with links resolved), type (the one given, else the file plugin's, else null),
    // size and lastModifiedDate (milliseconds, fractions kept).
    static HLNValue mediaRecord(const std::string& path, std::optional<std::string> mimeType = std::nullopt);
    // Encodes and writes a photo as the next free <folder>/photo_NNN.jpg; its path.
    static plat::ErrorOr<std::string> writePhoto(const plat::Picture& picture, const std::string& folder);

    void imagePickerControllerDidFinishPicking(plat::ImagePickerController& picker,
                                               const plat::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(plat::ImagePickerController& picker) override;

    bool inUse() const { return m_inUse; }
    void setInUse(bool inUse) { m_inUse = inUse; }

private:
    void sendError(const HLNCallbackId& callbackId, ErrorCode code);

    // Presents a fresh camera picker for the media types, set up further by `configure`,
    // over the host's top screen; without a host to present from, answers {code 0}.
    void presentPicker(const HLNInvokedUrlCommand& command, std::vector<std::string> mediaTypes,
                       const std::function<void(plat::ImagePickerController&)>& configure = {});
    // Dismisses the stored picker when it is `picker`; its callback id (none otherwise).
    std::optional<HLNCallbackId> closePicker(plat::ImagePickerController& picker);
    // The camera may not be used: an alert over the picker ("OK", "Settings"); either
    // answer closes the picker with {code 4}, "Settings" opens the system settings.
    void showPermissionAlert(const std::shared_ptr<plat::ImagePickerController>& picker);
    void answerPhoto(const HLNCallbackId& callbackId, std::shared_ptr<const plat::Picture> picture);

    bool m_inUse = false;
    std::shared_ptr<plat::ImagePickerController> m_picker;
    std::optional<HLNCallbackId> m_pickerCallbackId;
};
