// The movie player's GStreamer playback:
//   playbin uri=<url> video-sink=<frame sink to the media view> audio-sink=autoaudiosink
// The pipeline is built and asked to play on the media worker (the first play starts
// GStreamer and loads its plugins: a few hundred milliseconds) and handed back to the main
// thread. Bus messages reach the main queue through a BusRelay: EOS is the end, ERROR the
// error's text. autoaudiosink plays through the desktop's sound server, or through a clock-synced
// fake sink where there is none (CI), so a play still lasts its time and ends.
#include "platform/media/MoviePlayerGst.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/foundation/MainQueue.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/ui/MediaView.h"

namespace plat {

namespace {

// What the media worker hands back: the pipeline with its sinks and bus relay, asked to
// play, or why there is none.
struct BuiltPlayback {
    GRef<GstElement> pipeline;
    std::unique_ptr<BusRelay> relay;
    std::string error;  // no pipeline: why
    bool refused = false;  // the pipeline refused to play (its errors say why, when any came)
};

class GstMoviePlayback final : public MoviePlayback {
public:
    ~GstMoviePlayback() override { stop(); }

    void start(const std::string& url, std::weak_ptr<MediaView> video, Size pixelSize, Events events) override
    {
        assertMainThread("MoviePlayback::start");
        stop();
        m_failed = false;
        m_paused = false;
        m_pendingSeek.reset();
        m_events = std::move(events);
        // Built and started on the media worker (the first play starts GStreamer and loads
        // its plugins), then handed back here; a stop or another start meanwhile drops it.
        const std::uint64_t generation = m_generation;
        std::weak_ptr<bool> alive = m_alive;
        auto handler = [alive, this, generation](GstMessage* message) {
            if (!alive.expired() && generation == m_generation)
                handleMessage(message);
        };
        runOnMediaWorker([alive, this, generation, url, video = std::move(video), pixelSize,
                          handler = std::move(handler)]() mutable {
            auto built = std::make_shared<BuiltPlayback>(build(url, std::move(video), pixelSize, std::move(handler)));
            // Queued behind the bus messages the start already relayed.
            mainQueue().post([alive, this, generation, url, built] {
                if (alive.expired())
                    return discard(*built);
                if (generation != m_generation)
                    return discard(*built);
                run(std::move(*built), url);
            });
        });
    }

    void setPaused(bool paused) override
    {
        m_paused = paused;
        if (m_pipeline)
            gst_element_set_state(m_pipeline.get(), paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
    }

    void seek(double seconds) override
    {
        if (!m_pipeline) {
            m_pendingSeek = seconds;  // applied once the pipeline is there
            return;
        }
        gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), gint64(seconds * GST_SECOND));
    }

    std::optional<double> position() const override { return query(gst_element_query_position); }
    std::optional<double> duration() const override { return query(gst_element_query_duration); }

    void stop() override
    {
        ++m_generation;  // a pipeline still on its way is dropped when it comes
        if (!m_pipeline)
            return;
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        closeFrameSink(m_pipeline.get());
        m_relay.reset();
        m_pipeline.reset();
    }

private:
    std::optional<double> query(gboolean (*ask)(GstElement*, GstFormat, gint64*)) const
    {
        gint64 value = 0;
        if (!m_pipeline || !ask(m_pipeline.get(), GST_FORMAT_TIME, &value) || value < 0)
            return std::nullopt;
        return double(value) / GST_SECOND;
    }

    void handleMessage(GstMessage* message)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            if (auto ended = m_events.ended)
                ended();
            break;
        case GST_MESSAGE_ERROR:
            handleFailure(errorText(message));
            break;
        default:
            break;
        }
    }

    // The first error ends the playback; those after it say less.
    void handleFailure(const std::string& text)
    {
        if (m_failed)
            return;
        m_failed = true;
        stop();
        if (auto failed = m_events.failed)
            failed(text);
    }

    // On the media worker: playbin with the frame sink and the audio sink, relaying its
    // bus to `handler`, asked to play.
    static BuiltPlayback build(const std::string& url, std::weak_ptr<MediaView> video, Size pixelSize,
                               std::function<void(GstMessage*)> handler)
    {
        BuiltPlayback built;
        if (auto ready = ensureGStreamer(); ready.isError()) {
            built.error = ready.error().reason();
            return built;
        }
        GRef<GstElement> pipeline = adoptGstObject(gst_element_factory_make("playbin", "player"));
        if (!pipeline) {
            built.error = "the playbin element is missing";
            return built;
        }
        auto frameSink = makeFrameSink(std::move(video), pixelSize);
        if (frameSink.isError()) {
            built.error = frameSink.error().reason();
            return built;
        }
        GstElement* audioSink = gst_element_factory_make("autoaudiosink", nullptr);
        g_object_set(pipeline.get(), "uri", url.c_str(), "video-sink", *frameSink, nullptr);
        if (audioSink)
            g_object_set(pipeline.get(), "audio-sink", audioSink, nullptr);
        built.relay = std::make_unique<BusRelay>(pipeline.get(), std::move(handler));
        built.refused = gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
        built.pipeline = std::move(pipeline);
        return built;
    }

    // A pipeline nobody waits for any more.
    static void discard(BuiltPlayback& built)
    {
        built.relay.reset();
        if (!built.pipeline)
            return;
        gst_element_set_state(built.pipeline.get(), GST_STATE_NULL);
        closeFrameSink(built.pipeline.get());
        built.pipeline.reset();
    }

    void run(BuiltPlayback built, const std::string& url)
    {
        if (!built.pipeline)
            return handleFailure(built.error);
        m_pipeline = std::move(built.pipeline);
        m_relay = std::move(built.relay);
        // The errors that say why came first (the source's own text ahead of the generic
        // ones); this answers only when none came.
        if (built.refused)
            return handleFailure("cannot play " + url);
        if (m_paused)
            setPaused(true);
        if (auto seconds = std::exchange(m_pendingSeek, std::nullopt))
            seek(*seconds);
    }

    GRef<GstElement> m_pipeline;
    std::unique_ptr<BusRelay> m_relay;
    Events m_events;
    bool m_failed = false;
    bool m_paused = false;
    std::optional<double> m_pendingSeek;
    std::uint64_t m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<MoviePlayback> makeGstMoviePlayback()
{
    return std::make_unique<GstMoviePlayback>();
}

}  // namespace plat
