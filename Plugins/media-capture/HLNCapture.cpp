#include "Plugins/media-capture/HLNCapture.h"

#include <fstream>
#include <iterator>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/file/HLNFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/MediaInspector.h"

namespace {

HLNValue modeList(std::initializer_list<const char*> types)
{
    HLNValue list = HLNValue::array();
    for (const char* type : types)
        list.push_back({{"type", type}, {"height", 0}, {"width", 0}});
    return list;
}

// The displayed size of an image file from its header (the first 64 KiB hold it).
std::optional<std::pair<std::uint32_t, std::uint32_t>> imageSize(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> head(64 * 1024);
    file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(std::size_t(file.gcount()));
    auto header = plat::ImageCodec::readHeader(head);
    if (header.isError())
        return std::nullopt;
    // Orientations 5 to 8 turn the picture a quarter: its sides swap.
    if (header->exifOrientation >= 5 && header->exifOrientation <= 8)
        return std::pair {header->height, header->width};
    return std::pair {header->width, header->height};
}

}  // namespace

HLNCapture::HLNCapture()
{
    addAction("captureAudio", &HLNCapture::captureAudio);
    addAction("getMediaModes", &HLNCapture::getMediaModes);
    addAction("getFormatData", &HLNCapture::getFormatData);
}

void HLNCapture::pluginInitialize()
{
    m_inUse = false;
}

void HLNCapture::sendError(const HLNCallbackId& callbackId, ErrorCode code)
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(HLNPluginResult::resultWithStatusMessageToErrorObject(HLNResultStatus::Error, code),
                                   callbackId);
}

void HLNCapture::captureAudio(const HLNInvokedUrlCommand& command)
{
    auto& devices = plat::MediaDevices::shared();
    if (!devices.canRecordAudio() || !devices.isAvailable(plat::MediaKind::Audio)) {
        sendError(command.callbackId(), NotSupported);
        return;
    }
    if (m_inUse) {
        sendError(command.callbackId(), ApplicationBusy);
        return;
    }
    // The recorder screen is not part of this build yet: an audio recorder cannot be shown.
    plat::log("Capture.captureAudio: the audio recorder screen is not available.");
    sendError(command.callbackId(), NotSupported);
}

HLNValue HLNCapture::supportedModes()
{
    auto& devices = plat::MediaDevices::shared();
    const bool camera = devices.isAvailable(plat::MediaKind::Video);
    return {
        {"image", camera ? modeList({"image/jpeg", "image/png"}) : HLNValue(nullptr)},
        {"video", camera && devices.canRecordMovies() ? modeList({"video/quicktime"}) : HLNValue(nullptr)},
        {"audio", nullptr},
    };
}

void HLNCapture::getMediaModes(const HLNInvokedUrlCommand&)
{
    if (auto delegate = commandDelegate())
        delegate->evalJs("navigator.device.capture.setSupportedModes(" + HLNJSONWriter::scriptLiteral(supportedModes())
                         + ");");
}

HLNValue HLNCapture::formatData(const std::string& path, const std::string& mimeType)
{
    HLNValue data = {{"codecs", nullptr}, {"bitrate", 0}, {"height", 0}, {"width", 0}, {"duration", 0}};
    if (mimeType.find("image/") != std::string::npos) {
        if (auto size = imageSize(path)) {
            data["width"] = size->first;
            data["height"] = size->second;
        }
    } else if (mimeType.find("video/") != std::string::npos) {
        auto format = plat::MediaInspector::inspect(path);
        if (format.isError())
            return data;
        data["duration"] = float(format->duration);
        if (format->hasVideo) {
            data["height"] = float(format->height);
            data["width"] = float(format->width);
        } else {
            plat::log("No video tracks found for " + path);
        }
    } else if (mimeType.find("audio/") != std::string::npos) {
        auto format = plat::MediaInspector::inspect(path);
        if (format.isError())
            return data;
        data["duration"] = format->duration;
        data["bitrate"] = format->bitrate;
    }
    return data;
}

void HLNCapture::getFormatData(const HLNInvokedUrlCommand& command)
{
    const HLNValue path = command.argumentAtIndex(0);
    const HLNValue given = command.argumentAtIndex(1);
    std::optional<std::string> mimeType;
    if (given.is_string())
        mimeType = given.get<std::string>();
    else if (path.is_string())
        mimeType = HLNFile::getMimeTypeFromPath(path.get<std::string>());
    if (!path.is_string() || !mimeType) {
        sendError(command.callbackId(), InvalidArgument);
        return;
    }
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    const HLNCallbackId callbackId = command.callbackId();
    // The inspector blocks: the reading runs in the background, the answer goes out on the
    // main thread.
    std::weak_ptr<HLNCommandDelegate> weakDelegate = delegate;
    delegate->runInBackground([weakDelegate, callbackId, path = path.get<std::string>(), type = *mimeType] {
        HLNValue data = formatData(path, type);
        plat::MainQueue::shared().post([weakDelegate, callbackId, data = std::move(data)] {
            if (auto delegate = weakDelegate.lock())
                delegate->sendPluginResult(
                    HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, data), callbackId);
        });
    });
}
