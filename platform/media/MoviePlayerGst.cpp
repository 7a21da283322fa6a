// The movie player's GStreamer playback:
//   playbin uri=<url> video-sink=<frame sink to the media view> audio-sink=autoaudiosink
// Bus messages reach the main queue through a BusRelay: EOS is the end, ERROR the error's
// text. autoaudiosink plays through the desktop's sound server, or through a clock-synced
// fake sink where there is none (CI), so a play still lasts its time and ends.
#include "platform/media/MoviePlayerGst.h"

#include "platform/media/GStreamerSupport.h"
#include "platform/ui/MediaView.h"

namespace plat {

namespace {

class GstMoviePlayback final : public MoviePlayback {
public:
    ~GstMoviePlayback() override { stop(); }

    void start(const std::string& url, std::weak_ptr<MediaView> video, Size pixelSize, Events events) override
    {
        assertMainThread("MoviePlayback::start");
        stop();
        m_failed = false;
        m_events = std::move(events);
        auto failLater = [this](std::string text) {
            stop();
            // Never inside start(): the caller has not finished setting up yet.
            mainQueue().post([failed = m_events.failed, text] {
                if (failed)
                    failed(text);
            });
        };
        if (auto ready = ensureGStreamer(); ready.isError())
            return failLater(ready.error().reason());
        m_pipeline = adoptGstObject(gst_element_factory_make("playbin", "player"));
        if (!m_pipeline)
            return failLater("the playbin element is missing");
        auto frameSink = makeFrameSink(std::move(video), pixelSize);
        if (frameSink.isError())
            return failLater(frameSink.error().reason());
        GstElement* audioSink = gst_element_factory_make("autoaudiosink", nullptr);
        g_object_set(m_pipeline.get(), "uri", url.c_str(), "video-sink", *frameSink, nullptr);
        if (audioSink)
            g_object_set(m_pipeline.get(), "audio-sink", audioSink, nullptr);
        m_relay = std::make_unique<BusRelay>(m_pipeline.get(), [this](GstMessage* message) { handleMessage(message); });
        if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            // The errors that say why are queued already, the first (the source's own
            // text) ahead of the generic ones; this answers only when none came.
            mainQueue().post([weak = std::weak_ptr<bool>(m_alive), this, url] {
                if (!weak.expired() && m_pipeline && !m_failed)
                    handleFailure("cannot play " + url);
            });
        }
    }

    void setPaused(bool paused) override
    {
        if (m_pipeline)
            gst_element_set_state(m_pipeline.get(), paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
    }

    void seek(double seconds) override
    {
        if (m_pipeline)
            gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME,
                                    GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                    gint64(seconds * GST_SECOND));
    }

    std::optional<double> position() const override { return query(gst_element_query_position); }
    std::optional<double> duration() const override { return query(gst_element_query_duration); }

    void stop() override
    {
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

    GRef<GstElement> m_pipeline;
    std::unique_ptr<BusRelay> m_relay;
    Events m_events;
    bool m_failed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<MoviePlayback> makeGstMoviePlayback()
{
    return std::make_unique<GstMoviePlayback>();
}

}  // namespace plat
