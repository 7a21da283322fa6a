// The shared frame sink on decoded JPEG frames (full-range YUV): the colours reach the
// media view as they were encoded.
#include <gst/gst.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/GRef.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/ui/MediaView.h"
#include "tests/gstreamer/MediaFixtures.h"
#include "tests/support/PlatformFixture.h"

namespace {

// Encodes solid-colour clips, decodes them through qtdemux and jpegdec into the frame sink, then
// compares the view's middle pixel with the colour.
TEST(FrameSinkGst, JpegFramesKeepTheirColours)
{
    ASSERT_FALSE(plat::ensureGStreamer().isError());
    const std::string folder = hln::test::makeTempDir();
    // Encoded from RGB, jpegdec hands RGB on; encoded from YUV, the sink converts the
    // decoder's full-range YUV.
    for (const bool fromYuv : {false, true}) {
        for (const std::uint32_t colour : {0x000000u, 0xffffffu, 0xc82828u, 0x808080u, 0x2050e0u}) {
            char name[16];
            // The name is at most 6 hex digits plus "-yuv" plus the terminator, 11 bytes, which
            // fits in 16.
            std::snprintf(name, sizeof name, "%06x%s", colour, fromYuv ? "-yuv" : "");
            SCOPED_TRACE(name);
            const std::string clip = folder + "/" + name + ".mov";
            // videotestsrc takes an ARGB number; the high byte makes it opaque, e.g. 0xc82828
            // becomes 0xffc82828, written as 4291307560.
            const std::string pattern = "pattern=solid-color foreground-color=" + std::to_string(0xff000000u | colour);
            ASSERT_EQ(hln::test::makeMov(clip, pattern, fromYuv), "");

            auto view = std::make_shared<plat::MediaView>(plat::Rect(0, 0, 64, 48));
            GError* error = nullptr;
            plat::GRef<GstElement> pipeline = plat::adoptGRef(
                gst_parse_launch(("filesrc location=\"" + clip + "\" ! qtdemux ! jpegdec name=decoder").c_str(), &error));
            ASSERT_TRUE(pipeline) << (error ? error->message : "");
            g_clear_error(&error);
            auto sink = plat::makeFrameSink(view, view->pixelSize(), false);
            ASSERT_FALSE(sink.isError()) << sink.error().reason();
            gst_bin_add(GST_BIN(pipeline.get()), *sink);
            plat::GRef<GstElement> decoder = plat::adoptGRef(gst_bin_get_by_name(GST_BIN(pipeline.get()), "decoder"));
            // The launch description ends at the decoder, so the sink is added to the bin and
            // linked to the decoder found by its name.
            ASSERT_TRUE(gst_element_link(decoder.get(), *sink));
            gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
            EXPECT_TRUE(hln::test::pumpUntil([&] { return view->frameCount() >= 1; }));
            // The pipeline is stopped before `closeFrameSink`.
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
            plat::closeFrameSink(pipeline.get());
            ASSERT_FALSE(view->frame().isEmpty());

            const std::uint8_t* middle = view->frame().pixel(view->frame().width / 2, view->frame().height / 2);
            // The view's pixel is B, G, R, A in memory, so 0x2050e0 expects B 224, G 80, R 32.
            const int wanted[] = {int(colour & 0xff), int((colour >> 8) & 0xff), int(colour >> 16)};  // B, G, R
            // A difference of up to 4 per channel is allowed for rounding in the JPEG and YUV
            // round trip.
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_LE(std::abs(middle[channel] - wanted[channel]), 4)
                    << "channel " << channel << ": " << int(middle[channel]);
            EXPECT_EQ(middle[3], 255);
        }
    }
}

}  // namespace
