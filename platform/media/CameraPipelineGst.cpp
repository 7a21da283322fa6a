// The camera's GStreamer pipeline:
//   <source> ! videoconvertscale ! tee name=t
//     t. ! queue leaky=downstream max-size-buffers=1 ! <frame sink to the media view>
//     t. ! queue leaky=downstream max-size-buffers=1 ! videoconvert ! video/x-raw,format=RGBA
//        ! appsink name=snap max-buffers=1 drop=true
// The shutter takes the snap sink's last sample: the latest full-size picture, without
// waiting for the next frame.
#include "platform/media/CameraPipelineGst.h"

#include <gst/video/video.h>

#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/ui/MediaView.h"

namespace plat {

namespace {

class GstCameraPipeline final : public CameraPipeline {
public:
    ~GstCameraPipeline() override { stop(); }

    ErrorOr<void> start(std::weak_ptr<MediaView> view, Size pixelSize) override
    {
        assertMainThread("CameraPipeline::start");
        stop();
        GstElement* source = TRY(makeSourceElement(MediaKind::Video));
        m_pipeline = adoptGstObject(gst_pipeline_new("camera"));
        gst_bin_add(GST_BIN(m_pipeline.get()), source);
        GUniqueOutPtr<GError> error;
        GstElement* branches = gst_parse_bin_from_description(
            "videoconvertscale ! tee name=t "
            "t. ! queue leaky=downstream max-size-buffers=1 "
            "t. ! queue leaky=downstream max-size-buffers=1 ! videoconvert ! video/x-raw,format=RGBA "
            "! appsink name=snap max-buffers=1 drop=true",
            TRUE, error.outPtr());
        if (!branches) {
            m_pipeline.reset();
            return Error::fromCode(CameraError::NotStarted, std::string("cannot make the camera pipeline: ")
                                                                + (error ? error->message : "unknown error"));
        }
        gst_bin_add(GST_BIN(m_pipeline.get()), branches);
        auto frameSink = makeFrameSink(std::move(view), pixelSize);
        if (frameSink.isError()) {
            m_pipeline.reset();
            return frameSink.releaseError();
        }
        gst_bin_add(GST_BIN(m_pipeline.get()), *frameSink);
        m_snap = adoptGRef(gst_bin_get_by_name(GST_BIN(branches), "snap"));
        // The parsed bin ghosts its unlinked pads: the converter's sink pad and the preview
        // queue's source pad.
        if (!gst_element_link(source, branches) || !gst_element_link(branches, *frameSink)) {
            m_pipeline.reset();
            m_snap.reset();
            return Error::fromCode(CameraError::NotStarted, "cannot link the camera's source to its branches");
        }
        m_relay = std::make_unique<BusRelay>(m_pipeline.get(), [this](GstMessage* message) { handleMessage(message); });
        if (auto started = setPipelineState(m_pipeline.get(), GST_STATE_PLAYING, "start the camera"); started.isError()) {
            std::string reason = started.error().reason();
            if (std::string text = m_relay->lastErrorText(); !text.empty())
                reason += ": " + text;
            stop();
            return Error::fromCode(CameraError::NotStarted, reason);
        }
        return {};
    }

    void stop() override
    {
        if (!m_pipeline)
            return;
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        closeFrameSink(m_pipeline.get());
        m_relay.reset();
        m_snap.reset();
        m_pipeline.reset();
    }

    bool isRunning() const override { return bool(m_pipeline); }

    ErrorOr<CapturedPicture> takePicture() override
    {
        assertMainThread("CameraPipeline::takePicture");
        GstSample* last = nullptr;
        if (m_snap)
            g_object_get(m_snap.get(), "last-sample", &last, nullptr);
        GUniquePtr<GstSample> sample(last);
        GstVideoInfo info;
        if (!sample || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
            return Error::fromCode(CameraError::NoPicture, "the camera has given no picture yet");
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample.get()), GST_MAP_READ))
            return Error::fromCode(CameraError::NoPicture, "cannot read the camera's picture");
        CapturedPicture picture;
        picture.width = GST_VIDEO_FRAME_WIDTH(&frame);
        picture.height = GST_VIDEO_FRAME_HEIGHT(&frame);
        const std::size_t rowBytes = std::size_t(picture.width) * 4;
        const std::size_t stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
        const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        picture.rgba.resize(rowBytes * std::size_t(picture.height));
        for (int row = 0; row < picture.height; ++row)
            std::memcpy(picture.rgba.data() + std::size_t(row) * rowBytes, data + std::size_t(row) * stride, rowBytes);
        gst_video_frame_unmap(&frame);
        return picture;
    }

private:
    void handleMessage(GstMessage* message)
    {
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
            return;
        Error error = Error::fromCode(CameraError::Stream, "the camera stopped: " + errorText(message));
        log("CameraPipeline: " + error.reason());
        stop();
        reportError(error);
    }

    GRef<GstElement> m_pipeline;
    GRef<GstElement> m_snap;
    std::unique_ptr<BusRelay> m_relay;
};

}  // namespace

std::unique_ptr<CameraPipeline> makeGstCameraPipeline()
{
    return std::make_unique<GstCameraPipeline>();
}

}  // namespace plat
