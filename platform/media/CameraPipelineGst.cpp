// The camera's GStreamer pipeline:
//   <source> ! videoconvertscale ! tee name=t
//     t. ! queue leaky=downstream max-size-buffers=1 ! <frame sink to the media view>
//     t. ! queue leaky=downstream max-size-buffers=1 ! videoconvert ! video/x-raw,format=RGBA
//        ! appsink name=snap max-buffers=1 drop=true
// The shutter takes the snap sink's last sample: the latest full-size picture, without
// waiting for the next frame.
//
// While a movie is recorded the pipeline is built again with a third branch and the sound:
//     t. ! queue ! videoconvert ! x264enc ! queue ! qtmux name=mux ! fdsink (the draft file)
//     <microphone> ! audioconvert ! audioresample ! avenc_aac ! queue ! mux.
// (jpegenc and raw S16LE sound where an encoder is missing). The movie ends with an EOS
// sent to the sources: it runs through the muxer, which writes its index, and once every
// sink has it the file is finished and named. The movie starts with its first picture
// (earlier sound is dropped); a limit drops what comes after it and ends the movie the
// same way.
#include "platform/media/CameraPipelineGst.h"

#include <gst/video/video.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "platform/foundation/Log.h"
#include "platform/foundation/NumberedFile.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/ui/MediaView.h"

namespace plat {

namespace {

constexpr const char* kLimitMessage = "hollin-movie-limit";

bool hasFactory(const char* name)
{
    GRef<GstElementFactory> factory = adoptGRef(gst_element_factory_find(name));
    return bool(factory);
}

// Shared with the streaming threads' probes: the movie starts with the video's first
// buffer (sound from before it is dropped) and, with a limit, ends that much running time
// later (what comes after is dropped).
struct MovieLimit {
    GstClockTime limit = GST_CLOCK_TIME_NONE;  // nanoseconds; none: no limit
    std::atomic<GstClockTime> firstVideo {GST_CLOCK_TIME_NONE};
    std::atomic<bool> reached {false};

    // Whether a buffer at `time` lies outside the movie.
    bool isOutside(GstClockTime time, bool video)
    {
        if (time == GST_CLOCK_TIME_NONE)
            return false;
        GstClockTime first = firstVideo.load();
        if (first == GST_CLOCK_TIME_NONE) {
            if (!video)
                return true;
            firstVideo.compare_exchange_strong(first, time);
            first = firstVideo.load();
        }
        if (time < first)
            return true;
        return limit != GST_CLOCK_TIME_NONE && time - first >= limit;
    }
};

GstPadProbeReturn dropOutsideMovie(GstPad* pad, GstPadProbeInfo* info, gpointer data, bool video)
{
    auto& limit = *static_cast<MovieLimit*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!limit.isOutside(GST_BUFFER_PTS(buffer), video))
        return GST_PAD_PROBE_OK;
    if (video && limit.limit != GST_CLOCK_TIME_NONE && !limit.reached.exchange(true)) {
        GRef<GstElement> element = adoptGRef(gst_pad_get_parent_element(pad));
        if (element)
            gst_element_post_message(element.get(), gst_message_new_element(GST_OBJECT(element.get()),
                                                                            gst_structure_new_empty(kLimitMessage)));
    }
    return GST_PAD_PROBE_DROP;
}

GstPadProbeReturn dropVideoOutsideMovie(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    return dropOutsideMovie(pad, info, data, true);
}

GstPadProbeReturn dropSoundOutsideMovie(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    return dropOutsideMovie(pad, info, data, false);
}

// Adds a ghost pad named `name` on `bin` for the pad `padName` of its element `element`.
bool ghost(GstElement* bin, const char* element, const char* padName, const char* name)
{
    GRef<GstElement> inner = adoptGRef(gst_bin_get_by_name(GST_BIN(bin), element));
    GRef<GstPad> pad = inner ? adoptGRef(gst_element_get_static_pad(inner.get(), padName)) : GRef<GstPad>();
    return pad && gst_element_add_pad(bin, gst_ghost_pad_new(name, pad.get()));
}

class GstCameraPipeline final : public CameraPipeline {
public:
    explicit GstCameraPipeline(MovieEncoders encoders)
        : m_encoders(encoders)
    {
    }
    ~GstCameraPipeline() override { stop(); }

    ErrorOr<void> start(std::weak_ptr<MediaView> view, Size pixelSize) override
    {
        assertMainThread("CameraPipeline::start");
        stop();
        m_view = std::move(view);
        m_pixelSize = pixelSize;
        return build();
    }

    void stop() override
    {
        // The streaming threads use the recording until the pipeline has stopped.
        tearDown();
        m_recording.reset();  // its draft file goes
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

    // --- movies ---

    ErrorOr<void> startRecording(const std::string& folder, double maximumSeconds, RecordingDone done) override
    {
        assertMainThread("CameraPipeline::startRecording");
        if (!m_pipeline)
            return Error::fromCode(CameraError::Recording, "the camera is not running");
        if (m_recording)
            return Error::fromCode(CameraError::Recording, "a movie is being recorded already");
        auto draft = NumberedFileDraft::create(folder);
        if (draft.isError())
            return Error::fromCode(CameraError::Recording, "cannot record a movie: " + draft.error().reason());
        auto recording = std::make_unique<Recording>(std::move(draft).value());
        recording->done = std::move(done);
        if (maximumSeconds > 0 && maximumSeconds < kLongestRecordingLimitSeconds)
            recording->limit.limit = GstClockTime(maximumSeconds * double(GST_SECOND));
        // The pipeline is built again with the movie's branch; the view keeps its last
        // frame meanwhile.
        tearDown();
        m_recording = std::move(recording);
        auto built = build();
        if (built.isError() && m_recording->hasSound) {
            // A microphone that does not start leaves a movie of the picture alone.
            log("CameraPipeline: the movie's sound did not start; recording the picture only: "
                + built.error().reason());
            tearDown();
            m_recording->wantsSound = false;
            if (::ftruncate(m_recording->file.fd(), 0) == 0 && ::lseek(m_recording->file.fd(), 0, SEEK_SET) == 0)
                built = build();
        }
        if (built.isError()) {
            tearDown();
            m_recording.reset();
            if (auto preview = build(); preview.isError())
                log("CameraPipeline: the picture did not come back: " + preview.error().reason());
            return Error::fromCode(CameraError::Recording, "cannot record a movie: " + built.error().reason());
        }
        return {};
    }

    void stopRecording() override
    {
        assertMainThread("CameraPipeline::stopRecording");
        if (!m_recording || m_recording->ending || !m_pipeline)
            return;
        m_recording->ending = true;
        gst_element_send_event(m_pipeline.get(), gst_event_new_eos());
    }

    bool isRecording() const override { return bool(m_recording); }

private:
    struct Recording {
        explicit Recording(NumberedFileDraft file)
            : file(std::move(file))
        {
        }
        NumberedFileDraft file;
        RecordingDone done;
        MovieLimit limit;
        bool wantsSound = true;
        bool hasSound = false;  // the pipeline built last has the sound's branch
        bool ending = false;
    };

    // The movie's branch and its sound, as one description; "" when nothing is recorded.
    std::string movieDescription(bool withSound) const
    {
        const bool best = m_encoders == MovieEncoders::Best && hasFactory("x264enc") && hasFactory("avenc_aac");
        std::string text = " t. ! queue name=movie ! videoconvert ! ";
        text += best ? "x264enc tune=zerolatency speed-preset=ultrafast" : "jpegenc";
        text += " ! queue ! qtmux name=mux ! fdsink name=file";
        if (withSound) {
            text += " audioconvert name=sound ! audioresample ! ";
            text += best ? "avenc_aac" : "audio/x-raw,format=S16LE";
            text += " ! queue ! mux.";
        }
        return text;
    }

    ErrorOr<void> build()
    {
        GstElement* source = TRY(makeSourceElement(MediaKind::Video));
        m_pipeline = adoptGstObject(gst_pipeline_new("camera"));
        gst_bin_add(GST_BIN(m_pipeline.get()), source);
        // The sound of a movie: the microphone or the test audio source; without one the
        // movie has picture only.
        GstElement* sound = nullptr;
        if (m_recording && m_recording->wantsSound) {
            auto made = makeSourceElement(MediaKind::Audio);
            if (made.isError())
                log("CameraPipeline: the movie has no sound: " + made.error().reason());
            else
                sound = *made;
        }
        if (m_recording)
            m_recording->hasSound = sound != nullptr;
        std::string description =
            "videoconvertscale name=convert ! tee name=t "
            "t. ! queue name=preview leaky=downstream max-size-buffers=1 "
            "t. ! queue leaky=downstream max-size-buffers=1 ! videoconvert ! video/x-raw,format=RGBA "
            "! appsink name=snap max-buffers=1 drop=true wait-on-eos=false";
        if (m_recording)
            description += movieDescription(sound != nullptr);
        GUniqueOutPtr<GError> error;
        GstElement* branches = gst_parse_bin_from_description(description.c_str(), FALSE, error.outPtr());
        if (!branches) {
            adoptGstObject(sound);  // the sound, made and never placed: let go
            m_pipeline.reset();
            return Error::fromCode(CameraError::NotStarted, std::string("cannot make the camera pipeline: ")
                                                                + (error ? error->message : "unknown error"));
        }
        gst_bin_add(GST_BIN(m_pipeline.get()), branches);
        if (sound)
            gst_bin_add(GST_BIN(m_pipeline.get()), sound);
        auto fail = [this](std::string reason) -> ErrorOr<void> {
            tearDown();
            return Error::fromCode(CameraError::NotStarted, std::move(reason));
        };
        auto frameSink = makeFrameSink(m_view, m_pixelSize);
        if (frameSink.isError())
            return fail(frameSink.error().reason());
        gst_bin_add(GST_BIN(m_pipeline.get()), *frameSink);
        m_snap = adoptGRef(gst_bin_get_by_name(GST_BIN(branches), "snap"));
        if (!ghost(branches, "convert", "sink", "sink") || !ghost(branches, "preview", "src", "src")
            || (sound && !ghost(branches, "sound", "sink", "sound"))
            || !gst_element_link_pads(source, nullptr, branches, "sink")
            || !gst_element_link_pads(branches, "src", *frameSink, nullptr)
            || (sound && !gst_element_link_pads(sound, nullptr, branches, "sound")))
            return fail("cannot link the camera's source to its branches");
        if (m_recording) {
            GRef<GstElement> file = adoptGRef(gst_bin_get_by_name(GST_BIN(branches), "file"));
            g_object_set(file.get(), "fd", m_recording->file.fd(), nullptr);
            addMovieProbe(branches, "movie", dropVideoOutsideMovie);
            if (sound)
                addMovieProbe(branches, "sound", dropSoundOutsideMovie);
        }
        m_relay = std::make_unique<BusRelay>(m_pipeline.get(), [this](GstMessage* message) { handleMessage(message); });
        if (auto started = setPipelineState(m_pipeline.get(), GST_STATE_PLAYING, "start the camera"); started.isError()) {
            std::string reason = started.error().reason();
            if (std::string text = m_relay->lastErrorText(); !text.empty())
                reason += ": " + text;
            return fail(reason);
        }
        return {};
    }

    void addMovieProbe(GstElement* bin, const char* element, GstPadProbeCallback probe)
    {
        GRef<GstElement> inner = adoptGRef(gst_bin_get_by_name(GST_BIN(bin), element));
        GRef<GstPad> pad = inner ? adoptGRef(gst_element_get_static_pad(inner.get(), "sink")) : GRef<GstPad>();
        if (pad)
            gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, probe, &m_recording->limit, nullptr);
    }

    // Ends the pipeline, keeping a recording's state (the caller decides about it).
    void tearDown()
    {
        if (!m_pipeline)
            return;
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        closeFrameSink(m_pipeline.get());
        m_relay.reset();
        m_snap.reset();
        m_pipeline.reset();
    }

    // The movie has reached its file's end: the pipeline stops, the file is named, and the
    // recording's owner hears it (last: it may drop this pipeline).
    void finishRecording()
    {
        auto recording = std::move(m_recording);
        tearDown();
        ErrorOr<std::string> outcome = recording->file.commit("video_", "mov");
        if (outcome.isError())
            outcome = Error::fromCode(CameraError::Recording, "the movie was not saved: " + outcome.error().reason());
        else
            log("CameraPipeline: the movie is " + *outcome);
        if (recording->done)
            recording->done(std::move(outcome));
    }

    void handleMessage(GstMessage* message)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ELEMENT:
            if (gst_message_has_name(message, kLimitMessage))
                stopRecording();
            return;
        case GST_MESSAGE_EOS:
            if (m_recording && m_recording->ending)
                finishRecording();
            return;
        case GST_MESSAGE_ERROR: {
            Error error = Error::fromCode(CameraError::Stream, "the camera stopped: " + errorText(message));
            log("CameraPipeline: " + error.reason());
            // The owner may drop this pipeline when it hears of the movie: that comes last.
            auto recording = std::move(m_recording);
            tearDown();
            reportError(error);
            if (recording && recording->done)
                recording->done(Error::fromCode(CameraError::Recording, "the movie was not saved: " + error.reason()));
            return;
        }
        default:
            return;
        }
    }

    MovieEncoders m_encoders;
    std::weak_ptr<MediaView> m_view;
    Size m_pixelSize;
    GRef<GstElement> m_pipeline;
    GRef<GstElement> m_snap;
    std::unique_ptr<BusRelay> m_relay;
    std::unique_ptr<Recording> m_recording;
};

}  // namespace

std::unique_ptr<CameraPipeline> makeGstCameraPipeline(MovieEncoders encoders)
{
    return std::make_unique<GstCameraPipeline>(encoders);
}

}  // namespace plat
