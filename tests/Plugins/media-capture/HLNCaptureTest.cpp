// The capture plugin on the model: the supported modes written into the page, format data
// of images and the answers without a media layer, and the audio recorder's guards.
#include "Plugins/media-capture/HLNCapture.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/media/Bitmap.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/MediaDevices.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace {

using hln::test::FakeHost;
using plat::MediaKind;

// Each call builds a new FakeHost whose "Capture" service maps to HLNCapture, so every case gets a
// fresh plugin instance and a page with no scripts from earlier cases.
std::shared_ptr<FakeHost> makeHost()
{
    auto host = FakeHost::create();
    host->factories().registerClass<HLNCapture>(HLNCapture::kClassName);
    host->mapService("Capture", HLNCapture::kClassName);
    return host;
}

// Looks for `script` as a substring of any script in two page lists, the other scripts and the
// eval-and-fetch bodies, and returns false only when neither list holds it. The match is textual,
// so the expected JSON must have the same key order and spacing as what the plugin writes.
bool pageRan(FakeHost& host, const std::string& script)
{
    const auto& page = host.page();
    for (const auto* scripts : {&page.otherScripts(), &page.evalAndFetchBodies()}) {
        if (std::find_if(scripts->begin(), scripts->end(),
                         [&](const std::string& text) { return text.find(script) != std::string::npos; })
            != scripts->end())
            return true;
    }
    return false;
}

TEST(HLNCaptureTest, GetMediaModesWritesTheSupportedModesIntoThePageWithoutAResult)
{
    // The cases trace the rule: image types need a camera, and video also needs movie recording.
    // With no camera every mode is null even when movies can be recorded, and audio is null in all
    // three cases.
    struct Case {
        const char* name;
        bool camera;
        bool movies;
        const char* script;
    } cases[] = {
        {"camera with both types", true, true,
         R"(navigator.device.capture.setSupportedModes({"audio":null,"image":[{"height":0,"type":"image/jpeg","width":0},{"height":0,"type":"image/png","width":0}],"video":[{"height":0,"type":"video/quicktime","width":0}]});)"},
        {"image-only camera", true, false,
         R"(navigator.device.capture.setSupportedModes({"audio":null,"image":[{"height":0,"type":"image/jpeg","width":0},{"height":0,"type":"image/png","width":0}],"video":null});)"},
        {"no camera", false, true, R"(navigator.device.capture.setSupportedModes({"audio":null,"image":null,"video":null});)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // MediaDevices is shared between cases, so both flags are set again on each pass; the
        // second recording flag, the WAV encoder in the audio test, stays false here.
        plat::MediaDevices::shared().setAvailableForTesting(MediaKind::Video, c.camera);
        plat::MediaDevices::shared().setCanRecordForTesting(c.movies, false);
        auto host = makeHost();
        auto answers = host->call("Capture", "getMediaModes", HLNValue::array());
        // An empty list shows that getMediaModes sends no callback; its only effect is the script
        // written into the page.
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(pageRan(*host, c.script)) << "scripts: " << host->page().otherScripts().size();
    }
}

TEST(HLNCaptureTest, GetFormatDataReadsImageHeadersAndAnswersBadInputWithCodeTwo)
{
    const std::string folder = hln::test::makeTempDir();
    // A PNG 64×48, and a JPEG 40×30 whose EXIF orientation 6 turns it a quarter.
    plat::Bitmap bitmap(64, 48);
    auto png = plat::ImageCodec::encodePng(bitmap);
    ASSERT_FALSE(png.isError());
    std::ofstream(folder + "/picture.png", std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    auto jpeg = plat::ImageCodec::encodeJpeg(plat::Bitmap(40, 30), 0.5, plat::ImageOrientation::Right);
    ASSERT_FALSE(jpeg.isError());
    std::ofstream(folder + "/turned.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    std::ofstream(folder + "/notes.qqqz") << "text";

    // Status 1 carries the format data and status 9 the error {"code":2}. Content is not checked
    // against the type: a text file typed image/png and a missing file both succeed with zeros.
    // Only an unknown extension without a type, a non-text path or no path fail.
    struct Case {
        const char* name;
        HLNValue arguments;
        int status;
        HLNValue message;
    } cases[] = {
        {"png by its extension", {folder + "/picture.png"}, 1,
         {{"codecs", nullptr}, {"bitrate", 0}, {"height", 48}, {"width", 64}, {"duration", 0}}},
        {"jpeg with orientation 6: sides swapped", {folder + "/turned.jpg"}, 1,
         {{"codecs", nullptr}, {"bitrate", 0}, {"height", 40}, {"width", 30}, {"duration", 0}}},
        {"a given type wins over the extension", {folder + "/notes.qqqz", "image/png"}, 1,
         {{"codecs", nullptr}, {"bitrate", 0}, {"height", 0}, {"width", 0}, {"duration", 0}}},
        {"a missing file: zeros", {folder + "/gone.wav"}, 1,
         {{"codecs", nullptr}, {"bitrate", 0}, {"height", 0}, {"width", 0}, {"duration", 0}}},
        {"an extension without a type", {folder + "/notes.qqqz"}, 9, {{"code", 2}}},
        {"a path that is not text", {42}, 9, {{"code", 2}}},
        {"no path", HLNValue::array(), 9, {{"code", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = makeHost();
        // The answer comes asynchronously, so the background queue is drained first and then the
        // main queue, which receives what the background work posts back.
        const std::string id = host->send("Capture", "getFormatData", c.arguments);
        hln::test::manualBackground().runAll();
        plat::MainQueue::shared().runUntilIdle();
        auto answers = host->answers(id);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, c.status);
        EXPECT_EQ(answers[0].message, c.message) << answers[0].message.dump();
    }
}

TEST(HLNCaptureTest, CaptureAudioWithoutARecorderIsNotSupported)
{
    // Either missing piece, a microphone or a WAV encoder, is enough for captureAudio to answer
    // status 9 with code 20; movie recording is off in both cases.
    struct Case {
        const char* name;
        bool microphone;
        bool wavEncoder;
    } cases[] = {{"no microphone", false, true}, {"no WAV encoder", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::MediaDevices::shared().setAvailableForTesting(MediaKind::Audio, c.microphone);
        plat::MediaDevices::shared().setCanRecordForTesting(false, c.wavEncoder);
        auto host = makeHost();
        auto answers = host->call("Capture", "captureAudio", HLNValue::array({{{"duration", 0}}}));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, 9);
        EXPECT_EQ(answers[0].message, HLNValue({{"code", 20}}));
    }
}

}  // namespace
