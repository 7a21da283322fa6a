// The media inspector on GstDiscoverer: one synchronous discovery per file (5 s at most),
// the file's URI made by g_filename_to_uri.
#include "platform/media/MediaInspectorGst.h"

#include <gst/pbutils/pbutils.h>

#include "platform/media/GStreamerSupport.h"

namespace plat {

namespace {

// Frees the list of stream infos the discoverer returns, so the video and audio lists below are
// released on every return path.
struct StreamListDeleter {
    void operator()(GList* list) const { gst_discoverer_stream_info_list_free(list); }
};
using StreamList = std::unique_ptr<GList, StreamListDeleter>;

}  // namespace

ErrorOr<MediaFormat> inspectWithDiscoverer(const std::string& path)
{
    TRY(ensureGStreamer());
    auto unreadable = [&](const std::string& why) {
        return Error::fromCode(MediaInspectorError::Unreadable, "cannot read the format of " + path + ": " + why);
    };
    GUniqueOutPtr<GError> error;
    // g_filename_to_uri takes only absolute paths; on failure it gives null, which is reported
    // with GLib's message when it set one.
    GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, error.outPtr()));
    if (!uri)
        return unreadable(error ? error->message : "not an absolute path");
    // Each call makes its own discoverer with a 5-second timeout, so one broken file holds this
    // thread for a bounded time.
    GRef<GstDiscoverer> discoverer = adoptGRef(gst_discoverer_new(5 * GST_SECOND, error.outPtr()));
    if (!discoverer)
        return unreadable(error ? error->message : "no discoverer");
    GRef<GstDiscovererInfo> info = adoptGRef(gst_discoverer_discover_uri(discoverer.get(), uri.get(), error.outPtr()));
    // Any result other than OK counts as unreadable; the GError may be unset then, hence the
    // fallback text.
    if (!info || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK)
        return unreadable(error ? error->message : "not a media file");
    MediaFormat format;
    // Converts nanoseconds to seconds: 2500000000 becomes 2.5.
    format.duration = double(gst_discoverer_info_get_duration(info.get())) / GST_SECOND;
    StreamList videos(gst_discoverer_info_get_video_streams(info.get()));
    if (videos) {
        // Only the first stream of each kind is read; later ones are ignored.
        auto* video = GST_DISCOVERER_VIDEO_INFO(videos->data);
        format.hasVideo = true;
        format.width = int(gst_discoverer_video_info_get_width(video));
        format.height = int(gst_discoverer_video_info_get_height(video));
    }
    StreamList audios(gst_discoverer_info_get_audio_streams(info.get()));
    if (audios) {
        auto* audio = GST_DISCOVERER_AUDIO_INFO(audios->data);
        format.hasAudio = true;
        format.bitrate = gst_discoverer_audio_info_get_bitrate(audio);
        // A stream with no nominal bit rate falls back to its maximum; both zero leave 0, meaning
        // unknown.
        if (!format.bitrate)
            format.bitrate = gst_discoverer_audio_info_get_max_bitrate(audio);
    }
    return format;
}

}  // namespace plat
