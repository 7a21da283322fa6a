// The audio recorder on GStreamer with a test source: a timed recording is cut at exactly
// its length, a recording stopped by hand ends early with a valid file, and a folder that
// cannot take the file is a clear error.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/MediaBackend.h"
#include "platform/media/MediaDevices.h"
#include "tests/gstreamer/MediaFixtures.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::pumpUntil;

// Delegate that keeps how the recording ended: `finished` stays empty until the recorder reports a
// finish, and `error` holds the reason of an encode error; the tests pump the main queue until
// either one is set.
struct Ending : plat::AudioRecorderDelegate {
    std::optional<bool> finished;
    std::string error;
    void audioRecorderDidFinishRecording(plat::AudioRecorder&, bool successfully) override { finished = successfully; }
    void audioRecorderEncodeErrorDidOccur(plat::AudioRecorder&, const plat::Error& e) override { error = e.reason(); }
};

// The WAV's format fields and the length of its data chunk.
struct WavFile {
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0, dataBytes = 0;
    std::size_t fileBytes = 0;
};

// Reads the whole file and walks its RIFF chunks from offset 12, each chunk an 8-byte header
// (four-letter id, then size) followed by its body. A file under 12 bytes, or one without the RIFF
// and WAVE tags, comes back with only `fileBytes` set and every other field zero.
WavFile readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WavFile wav;
    wav.fileBytes = bytes.size();
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return wav;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // The size check keeps every field read below inside the buffer, up to the bits at offset
        // 22 plus two bytes; the byte rate and block align between the fields are skipped.
        if (!std::memcmp(bytes.data() + at, "fmt ", 4) && at + 24 <= bytes.size()) {
            std::memcpy(&wav.format, bytes.data() + at + 8, 2);
            std::memcpy(&wav.channels, bytes.data() + at + 10, 2);
            std::memcpy(&wav.rate, bytes.data() + at + 12, 4);
            std::memcpy(&wav.bits, bytes.data() + at + 22, 2);
        } else if (!std::memcmp(bytes.data() + at, "data", 4)) {
            // This is the size the header claims, not a count of the bytes present, so the tests
            // also check `fileBytes`.
            wav.dataBytes = size;
            break;
        }
        // Chunk bodies are padded to an even length: a size of 17 moves on by 8 + 17 + 1 = 26
        // bytes.
        at += 8 + size + (size & 1);
    }
    return wav;
}

class AudioRecorderGst : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source is 48 kHz stereo float, so the checks on the WAV below only pass if the
        // recorder resamples and downmixes.
        plat::installGStreamerMediaBackend();
        // Stereo float at another rate: the recorder converts it.
        plat::MediaDevices::shared().setTestSource(
            plat::MediaKind::Audio, "audiotestsrc is-live=true wave=sine ! audio/x-raw,format=F32LE,rate=48000,channels=2 ! identity");
        // Each test gets a fresh folder, so `audio_001.wav` never meets a file left by an earlier
        // test.
        folder = hln::test::makeTempDir();
    }
    std::string folder;
};

TEST_F(AudioRecorderGst, ATimedRecordingIsCutAtExactlyItsLength)
{
    auto recorder = plat::AudioRecorder::create(folder + "/audio_001.wav");
    ASSERT_FALSE(recorder.isError()) << recorder.error().reason();
    auto ending = std::make_shared<Ending>();
    (*recorder)->setDelegate(ending);
    auto started = (*recorder)->recordForDuration(1);
    ASSERT_FALSE(started.isError()) << started.error().reason();
    EXPECT_TRUE((*recorder)->isRecording());

    // `pumpUntil` runs the main queue for up to 10 s; the wait ends on a finish or an error, so a
    // failed recording fails the check below instead of timing out.
    ASSERT_TRUE(pumpUntil([&] { return ending->finished.has_value() || !ending->error.empty(); }));
    EXPECT_EQ(ending->finished, std::optional<bool>(true)) << ending->error;
    EXPECT_FALSE((*recorder)->isRecording());
    // After a timed recording, `currentTime` is exactly the requested second.
    EXPECT_DOUBLE_EQ((*recorder)->currentTime(), 1.0);
    const WavFile wav = readWav(folder + "/audio_001.wav");
    EXPECT_EQ(wav.format, 1);  // PCM
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.bits, 16);
    // 44100 samples × 1 channel × 2 bytes = 88200: one second at the converted format, with no
    // extra buffer past the cut.
    EXPECT_EQ(wav.dataBytes, 88200u);
    // 44 is the RIFF header (12) plus the fmt chunk (24) plus the data chunk's header (8).
    EXPECT_GE(wav.fileBytes, 88200u + 44u);  // the header's chunks, then the sound
}

TEST_F(AudioRecorderGst, ARecordingStoppedByHandEndsEarlyWithAValidFile)
{
    auto recorder = plat::AudioRecorder::create(folder + "/audio_001.wav");
    ASSERT_FALSE(recorder.isError()) << recorder.error().reason();
    auto ending = std::make_shared<Ending>();
    (*recorder)->setDelegate(ending);
    ASSERT_FALSE((*recorder)->recordForDuration(30).isError());
    // Waits for 0.2 s of sound so the stop leaves a non-empty data chunk.
    ASSERT_TRUE(pumpUntil([&] { return (*recorder)->currentTime() >= 0.2; }));
    (*recorder)->stop();
    // `isRecording` is already false right after `stop`, before the delegate is told.
    EXPECT_FALSE((*recorder)->isRecording());
    ASSERT_TRUE(pumpUntil([&] { return ending->finished.has_value() || !ending->error.empty(); }));
    EXPECT_EQ(ending->finished, std::optional<bool>(true)) << ending->error;
    const WavFile wav = readWav(folder + "/audio_001.wav");
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_GT(wav.dataBytes, 0u);
    EXPECT_LT(wav.dataBytes, 88200u * 30);
    // The data holds exactly the recorded time in whole samples: at 0.25 s, 11025 samples × 2
    // bytes = 22050 bytes.
    EXPECT_EQ(wav.dataBytes, std::uint32_t((*recorder)->currentTime() * 44100) * 2);
    EXPECT_GE(wav.fileBytes, wav.dataBytes + 44u);
}

TEST_F(AudioRecorderGst, AFolderThatCannotTakeTheFileIsAClearError)
{
    // A folder that is gone (permissions would not stop a test run as root).
    const std::string path = folder + "/gone/audio_001.wav";
    // A missing parent folder makes `create` itself fail, before any recording starts, and the
    // reason names the full path.
    auto recorder = plat::AudioRecorder::create(path);
    ASSERT_TRUE(recorder.isError());
    EXPECT_TRUE(recorder.error().is(plat::AudioRecorderError::NotCreated));
    EXPECT_NE(recorder.error().reason().find("cannot create the recording " + path), std::string::npos)
        << recorder.error().reason();
}

}  // namespace
