// A large camera picture becoming the page's answer: a 4032x3024 JPEG with EXIF
// orientation 6, made here, through the camera plugin's processing path (decode at a
// reduced scale with the rows placed upright, fit 1024x1024, JPEG at 0.8), against
// vipsthumbnail doing the same work (decode, autorotate, fit, encode; its process start
// included), in alternating rounds; each figure is the median. Goal: at most 1.5x its
// time. Then the resident peak above the start of the scaled road and of the unscaled
// upright road (decode whole with the rows placed upright, encode). Goals: under one
// full-size bitmap (48 MB) and under two.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/Figures.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageDrawing.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kWidth = 4032;
constexpr std::uint32_t kHeight = 3024;
constexpr std::uint32_t kFit = 1024;
constexpr int kRounds = 7;
constexpr const char* kVips = "/usr/bin/vipsthumbnail";

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// A picture with some detail everywhere (gradients and a pattern), as the sensor stores
// it, with the orientation a camera held upright writes.
plat::Bytes makeCameraJpeg()
{
    plat::Bitmap bitmap(kWidth, kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t* pixel = bitmap.pixel(x, y);
            pixel[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
            pixel[2] = static_cast<std::uint8_t>(((x / 16) ^ (y / 16)) & 1 ? 200 : 40);
            pixel[3] = 255;
        }
    }
    auto jpeg = plat::ImageCodec::encodeJpeg(bitmap, 0.9, plat::ImageOrientation::Right);
    if (!jpeg) {
        std::fprintf(stderr, "ImageBench: %s\n", jpeg.error().reason().c_str());
        std::exit(1);
    }
    return std::move(jpeg).value();
}

plat::Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return plat::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plugin's road for a picked picture with correctOrientation and a 1024x1024 target:
// decoded at a reduced scale with its rows placed upright, then fitted and encoded.
bool scaledRoad(const std::string& path)
{
    const plat::Bytes bytes = readFile(path);
    plat::ImageCodec::DecodeOptions decode;
    decode.fitWidth = decode.fitHeight = kFit;
    decode.upright = true;
    auto picture = plat::ImageCodec::decodePicture(bytes, decode);
    if (!picture)
        return false;
    auto scaled = plat::scaledToFit(*picture, kFit, kFit);
    return scaled && !plat::ImageCodec::encodeJpeg(scaled->bitmap, 0.8, scaled->orientation).isError();
}

// Without a target: the whole picture decoded upright and encoded.
bool uprightRoad(const std::string& path)
{
    const plat::Bytes bytes = readFile(path);
    plat::ImageCodec::DecodeOptions decode;
    decode.upright = true;
    auto picture = plat::ImageCodec::decodePicture(bytes, decode);
    return picture && !plat::ImageCodec::encodeJpeg(picture->bitmap, 0.8, picture->orientation).isError();
}

// vipsthumbnail in.jpg -s 1024 -o out.jpg[Q=80]; seconds, or 0 when it failed.
double timeVips(const std::string& in, const std::string& out)
{
    const std::string target = out + "[Q=80]";
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(kVips, kVips, in.c_str(), "-s", "1024", "-o", target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(Clock::now() - start) : 0;
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/hollin-image-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string in = dir + "/in.jpg";
    {
        const plat::Bytes jpeg = makeCameraJpeg();
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                  static_cast<std::streamsize>(jpeg.size()));
    }
    const bool haveVips = ::access(kVips, X_OK) == 0;
    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        if (!scaledRoad(in)) {
            std::fprintf(stderr, "ImageBench: the picture did not go through\n");
            return 1;
        }
        ours.push_back(seconds(Clock::now() - start));
        if (haveVips)
            theirs.push_back(timeVips(in, dir + "/out.jpg"));
    }
    const double our = bench::median(ours);
    std::printf("median of %d alternating rounds, seconds\n", kRounds);
    std::printf("%-32s %10s %14s %8s\n", "", "ours", "vipsthumbnail", "ratio");
    if (haveVips) {
        const double their = bench::median(theirs);
        std::printf("%-32s %10.3f %14.3f %8.2f  (goal <= 1.5)\n", "4032x3024 o6 -> fit 1024, Q 0.8", our, their,
                    their > 0 ? our / their : 0.0);
    } else {
        std::printf("%-32s %10.3f %14s\n", "4032x3024 o6 -> fit 1024, Q 0.8", our, "(not installed)");
    }

    // The resident peak above the start of each road, one after the other.
    const std::uint64_t atRest = bench::statusKiB("VmRSS:");
    bench::resetPeak();
    scaledRoad(in);
    const std::uint64_t scaledPeak = bench::statusKiB("VmHWM:");
    bench::resetPeak();
    uprightRoad(in);
    const std::uint64_t uprightPeak = bench::statusKiB("VmHWM:");
    const double bitmapMiB = double(kWidth) * kHeight * 4 / (1024 * 1024);
    std::printf("resident peak above the start: scaled road %.1f MiB (goal < %.1f), unscaled upright road %.1f MiB "
                "(goal < %.1f)\n",
                (scaledPeak > atRest ? scaledPeak - atRest : 0) / 1024.0, bitmapMiB,
                (uprightPeak > atRest ? uprightPeak - atRest : 0) / 1024.0, 2 * bitmapMiB);
    std::filesystem::remove_all(dir);
    return 0;
}
