// The audio recorder's GStreamer pipeline:
//   <source> ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=44100,channels=1
//     ! wavenc ! filesink location=<path>
// A probe after the caps filter counts the samples that pass; with a duration it cuts the
// buffer that crosses it at the exact sample and drops what follows, then the main thread
// sends the end of stream. Stopping sends the end of stream too and waits for it on the
// bus, so that wavenc writes the final header before the pipeline goes down.
#include "platform/media/AudioRecorderGst.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/GStreamerSupport.h"

namespace plat {

namespace {

// Mono S16LE means one sample is 2 bytes; both the byte limit and currentTime() rely on this, and
// it must match the caps string below.
constexpr int kRate = 44100;
constexpr std::uint64_t kBytesPerSample = 2;

// What the streaming thread's probe and the main thread share.
struct SampleCount {
    // Written by the probe on the streaming thread and read by currentTime() on the main thread,
    // hence atomic.
    std::atomic<std::uint64_t> bytes {0};
    // Needs no atomic because it is written before the probe can run.
    std::uint64_t limitBytes = 0;  // 0: no limit; set before the pipeline starts
    // Set once by the probe; from then on, every buffer is dropped.
    std::atomic<bool> cut {false};
    std::function<void()> onCut;  // runs once on the main queue
};

class GstAudioRecorder final : public AudioRecorder, public std::enable_shared_from_this<GstAudioRecorder> {
public:
    explicit GstAudioRecorder(std::string path) : AudioRecorder(std::move(path)) {}
    // Destruction tears the pipeline down without telling the delegate.
    ~GstAudioRecorder() override { tearDown(); }

    ErrorOr<void> record() override { return start(0); }
    ErrorOr<void> recordForDuration(double seconds) override { return start(seconds); }

    void stop() override
    {
        assertMainThread("AudioRecorder::stop");
        // Clearing the flag before sending end of stream keeps onCut from sending a second one.
        // The pipeline stays up until the EOS reaches the bus, so that wavenc can write its final
        // header; handleMessage then tells the delegate.
        if (!m_recording)
            return;
        m_recording = false;
        sendEndOfStream();
    }

    bool isRecording() const override { return m_recording; }

    double currentTime() const override
    {
        // Bytes / 2 gives samples, and samples / 44100 gives seconds: 88200 bytes are 44100
        // samples, or 1.0 s. Before any start this returns 0. m_count survives tearDown(), so the
        // last length stays readable.
        return m_count ? double(m_count->bytes.load() / kBytesPerSample) / kRate : 0;
    }

private:
    ErrorOr<void> start(double seconds)
    {
        assertMainThread("AudioRecorder::record");
        if (m_recording)
            return {};
        // Drops any pipeline left from an earlier recording before building a new one.
        tearDown();
        TRY(ensureGStreamer());
        GstElement* source = TRY(makeSourceElement(MediaKind::Audio));
        m_pipeline = adoptGstObject(gst_pipeline_new("audio-recorder"));
        gst_bin_add(GST_BIN(m_pipeline.get()), source);
        GUniqueOutPtr<GError> error;
        // TRUE gives the bin ghost pads for its unlinked ends, which lets gst_element_link join
        // the source to it. The names "format" and "file" are looked up below for the probe and
        // the location.
        GstElement* chain = gst_parse_bin_from_description(
            "audioconvert ! audioresample ! capsfilter name=format "
            "caps=audio/x-raw,format=S16LE,rate=44100,channels=1,layout=interleaved ! wavenc ! filesink name=file",
            TRUE, error.outPtr());
        // Releasing the pipeline also releases the source already added to it.
        if (!chain) {
            m_pipeline.reset();
            return Error::fromCode(AudioRecorderError::NotStarted,
                                   std::string("cannot make the recorder: ") + (error ? error->message : "unknown error"));
        }
        gst_bin_add(GST_BIN(m_pipeline.get()), chain);
        GRef<GstElement> file = adoptGRef(gst_bin_get_by_name(GST_BIN(chain), "file"));
        g_object_set(file.get(), "location", path().c_str(), nullptr);
        if (!gst_element_link(source, chain)) {
            m_pipeline.reset();
            return Error::fromCode(AudioRecorderError::NotStarted, "cannot link the sound source to the recorder");
        }

        // A fresh count for each recording starts at zero bytes, uncut.
        m_count = std::make_shared<SampleCount>();
        // For 2.5 s: llround(110250) = 110250 samples, which is 220500 bytes. Zero, negative and
        // over-long durations get no limit.
        if (seconds > 0 && seconds < kLongestRecordingLimitSeconds)
            m_count->limitBytes = std::uint64_t(std::llround(seconds * kRate)) * kBytesPerSample;
        std::weak_ptr<GstAudioRecorder> weak = shared_from_this();
        // Runs on the main queue and ends the recording only if it is still running, so a stop()
        // in between is not repeated.
        m_count->onCut = [weak] {
            if (auto self = weak.lock(); self && self->m_recording) {
                self->m_recording = false;
                self->sendEndOfStream();
            }
        };
        GRef<GstElement> format = adoptGRef(gst_bin_get_by_name(GST_BIN(chain), "format"));
        GRef<GstPad> pad = adoptGRef(gst_element_get_static_pad(format.get(), "src"));
        // The probe's data is a heap shared_ptr, so the count lives as long as the probe; the
        // destroy notifier frees it.
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, countSamples,
                          new std::shared_ptr<SampleCount>(m_count),
                          [](gpointer data) { delete static_cast<std::shared_ptr<SampleCount>*>(data); });

        // The callback captures raw this; it stays valid because tearDown() resets the relay, and
        // the destructor calls tearDown().
        m_relay = std::make_unique<BusRelay>(m_pipeline.get(), [this](GstMessage* message) { handleMessage(message); });
        if (auto started = setPipelineState(m_pipeline.get(), GST_STATE_PLAYING, "start the recording");
            started.isError()) {
            std::string reason = started.error().reason();
            // Appends the relay's last bus error text, if any, to the state-change failure.
            if (std::string text = m_relay->lastErrorText(); !text.empty())
                reason += ": " + text;
            tearDown();
            return Error::fromCode(AudioRecorderError::NotStarted, reason);
        }
        // The recorder counts as recording only after PLAYING was reached.
        m_recording = true;
        return {};
    }

    static GstPadProbeReturn countSamples(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        // Runs on the streaming thread for each buffer leaving the caps filter.
        auto& count = **static_cast<std::shared_ptr<SampleCount>*>(data);
        if (count.cut)
            return GST_PAD_PROBE_DROP;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        const std::uint64_t size = gst_buffer_get_size(buffer);
        const std::uint64_t before = count.bytes.load();
        // With a limit of 1000, 600 bytes before and a 300-byte buffer, 900 < 1000, so the whole
        // buffer passes; reaching the limit exactly takes the cut path.
        if (!count.limitBytes || before + size < count.limitBytes) {
            count.bytes = before + size;
            return GST_PAD_PROBE_OK;
        }
        // This buffer reaches the limit: keep what fits, drop everything after it.
        count.cut = true;
        // With 900 bytes before and a 300-byte buffer, 100 bytes are kept and the count becomes
        // exactly 1000.
        const std::uint64_t keep = count.limitBytes - before;
        count.bytes = count.limitBytes;
        // The end of stream must be sent from the main thread, so the cut is posted there; onCut
        // is copied first.
        auto onCut = count.onCut;
        MainQueue::shared().post([onCut] { onCut(); });
        if (keep == 0)
            return GST_PAD_PROBE_DROP;
        // make_writable may return a copy, so the probe info is repointed at the buffer that was
        // resized.
        buffer = gst_buffer_make_writable(buffer);
        gst_buffer_resize(buffer, 0, gssize(keep));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    }

    void sendEndOfStream()
    {
        // Once wavenc receives the EOS it finishes the file, and the EOS message then reaches the
        // bus.
        if (m_pipeline)
            gst_element_send_event(m_pipeline.get(), gst_event_new_eos());
    }

    void handleMessage(GstMessage* message)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS: {
            // Success means at least one byte passed the probe; a stop before the first buffer
            // finishes unsuccessfully.
            const bool wrote = m_count && m_count->bytes.load() > 0;
            m_recording = false;
            // Tearing down before telling the delegate means the delegate finds the recorder idle
            // and can start again.
            tearDown();
            tellFinished(wrote);
            break;
        }
        case GST_MESSAGE_ERROR: {
            // A bus error ends the recording; the delegate hears an Encoding error and no finish.
            Error error = Error::fromCode(AudioRecorderError::Encoding, "the recording failed: " + errorText(message));
            log("AudioRecorder: " + error.reason());
            m_recording = false;
            tearDown();
            tellEncodeError(error);
            break;
        }
        default:
            break;
        }
    }

    // Stops the pipeline; what it counted stays for currentTime().
    void tearDown()
    {
        if (!m_pipeline)
            return;
        // Going to the NULL state first stops streaming before the relay and the pipeline are
        // released.
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        m_relay.reset();
        m_pipeline.reset();
        m_recording = false;
    }

    GRef<GstElement> m_pipeline;
    std::unique_ptr<BusRelay> m_relay;
    std::shared_ptr<SampleCount> m_count;
    bool m_recording = false;
};

}  // namespace

ErrorOr<std::shared_ptr<AudioRecorder>> makeGstAudioRecorder(const std::string& path)
{
    // make_shared is required because start() calls shared_from_this.
    return std::shared_ptr<AudioRecorder>(std::make_shared<GstAudioRecorder>(path));
}

}  // namespace plat
