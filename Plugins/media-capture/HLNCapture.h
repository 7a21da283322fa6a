#pragma once
// HLNCapture (service "Capture"): what the page may capture and the format of media files.
// - getMediaModes: evaluates "navigator.device.capture.setSupportedModes(<modes>);" with
//   {"image": [jpeg, png] or null, "video": [quicktime] or null, "audio": null}: images
//   when a camera (or the test video source) is there, video when movies can also be
//   recorded; no plugin result.
// - getFormatData(path[, type]): {"codecs": null, "bitrate", "height", "width",
//   "duration"}. The type is the one given, else the file plugin's for the path (none:
//   {code 2}); a non-text path is {code 2} too. Images: the header's size with the EXIF
//   orientation applied; video and audio: the media inspector, off the main thread, the
//   answer on the main thread. An unreadable file answers the zeros.
// - captureAudio(options): {code 20} without an audio recorder (no microphone or test
//   source, or no WAV encoder), {code 1} while the recorder is up.
// Error objects {"code": n} with status 9. Created and owned by the host; main thread.
#include <string>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNValue.h"

class HLNCapture : public HLNPlugin {
public:
    static constexpr const char* kClassName = "HLNCapture";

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
    void getMediaModes(const HLNInvokedUrlCommand& command);
    void getFormatData(const HLNInvokedUrlCommand& command);

    // The supported-modes object getMediaModes writes into the page.
    static HLNValue supportedModes();
    // The format-data object of a file of a MIME type (blocking: video and audio are read
    // by the media inspector); zeros when it cannot be read.
    static HLNValue formatData(const std::string& path, const std::string& mimeType);

    bool inUse() const { return m_inUse; }
    void setInUse(bool inUse) { m_inUse = inUse; }

private:
    void sendError(const HLNCallbackId& callbackId, ErrorCode code);

    bool m_inUse = false;
};
