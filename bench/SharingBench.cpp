// The sharing plugin's attachments against the commands that do the same work, in the
// same run:
// - a 64 MiB attachment given as a data URL, from the action (shareViaEmail) to its stored
//   copy, against `base64 -d` of the same text into a file: the ratio is our time / theirs
//   (goal: at most 1.5);
// - a remote attachment of the largest size fetched (20 MiB) from nginx (one worker,
//   sendfile, started by the bench on a free loopback port), from the action to its stored
//   copy, against `curl -o` of the same URL: the ratio is our throughput / curl's (goal: at
//   least 0.9).
// Each is the median of alternating rounds. Then the process's resident memory above
// where it stood before the action (the data URL's text already made), at its peak
// during each (VmHWM reset through clear_refs): goals at most 1.2 × the decoded size for
// the data URL (no extra copy of the payload), within 64 MiB for the download (streamed).
//
// Then what a hostile server or picture costs, as resident memory above the start at its
// peak:
// - a 2 GiB body served as a picture to saveToPhotoAlbum by the bench's own loopback
//   server, once with its Content-Length and once without (the body runs on until the
//   client goes): goals below the cap plus 16 MiB, and the error answered within 1 s of the
//   moment the cap was crossed (or the header sent, with a length);
// - eight saveToPhotoAlbum calls at once of a 100-megapixel PNG (one colour, a few hundred
//   KiB), each decoded whole to check it: goal at most twice the peak of one such save (the
//   process's decode budget lets one such picture's pixels be decoded at a time).
//
// The plugin runs as in the host: its own HTTP client, its loaders on the background
// queue, the rest on the main queue, which the bench's main thread runs. Mail is the
// scripted composer, which answers "sent" at once; the attachment's copy is the file it
// was handed. Results go to a command delegate of the bench that writes each result's
// text and counts it. nginx-light, curl and base64 (coreutils) come from Debian
// (scripts/setup-deps). Arguments are ignored (bench/run passes Google Benchmark's).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/social-sharing/SocialSharing.h"
#include "bench/common/BenchDelegate.h"
#include "bench/common/Figures.h"
#include "bench/common/LocalNginx.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/AssetStore.h"
#include "platform/media/ImageCodec.h"
#include "platform/net/CappedDownload.h"
#include "platform/net/HttpClient.h"
#include "platform/screens/MailComposer.h"
#include "tests/support/LoopbackSockets.h"

namespace {

using namespace bench;
constexpr int rounds = 3;
constexpr std::uint64_t kDataSize = 64ull << 20;
constexpr std::uint64_t kRemoteSize = plat::kMaximumFetchedSize;
const char* const curlPath = "/usr/bin/curl";
const char* const base64Path = "/usr/bin/base64";

std::string pattern(std::uint64_t size)
{
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 4093) & 0xFF);
    return bytes;
}

// A server on a free loopback port that answers each request with a PNG head followed by
// `kHostileBody` bytes, with or without a Content-Length, until the client goes. It notes
// when it sent the header and when the body crossed the cap.
class HostileServer {
public:
    static constexpr std::uint64_t kHostileBody = 2ull << 30;

    HostileServer()
        : m_socket(hln::test::bindLoopback(4))
    {
        if (m_socket.fd >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~HostileServer()
    {
        if (m_socket.fd >= 0) {
            ::shutdown(m_socket.fd, SHUT_RDWR);
            m_thread.join();
            ::close(m_socket.fd);
        }
    }
    bool ready() const { return m_socket.fd >= 0; }
    std::string url(bool announced) const
    {
        return "http://127.0.0.1:" + std::to_string(m_socket.port) + (announced ? "/announced.png" : "/endless.png");
    }
    // When the last answer's header went, and when its body passed the cap.
    Clock::time_point headerSent() const { return m_headerSent.load(); }
    Clock::time_point capCrossed() const { return m_capCrossed.load(); }

private:
    void serve()
    {
        for (;;) {
            const int client = ::accept4(m_socket.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const bool announced = request.find("/announced.png") != std::string::npos;
            const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x27\x10\0\0\x27\x10\x08\x06\0\0\0", 29);
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
            if (announced)
                head += "Content-Length: " + std::to_string(kHostileBody) + "\r\n";
            head += "\r\n" + png;
            m_headerSent = Clock::now();
            m_capCrossed = Clock::time_point::max();
            std::uint64_t sent = png.size();
            bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
            const std::string piece(1 << 20, '\x7f');
            while (open && sent < kHostileBody) {
                const ssize_t count = ::send(client, piece.data(), piece.size(), MSG_NOSIGNAL);
                open = count > 0;
                sent += open ? static_cast<std::uint64_t>(count) : 0;
                if (sent > plat::kMaximumFetchedSize && m_capCrossed.load() == Clock::time_point::max())
                    m_capCrossed = Clock::now();
            }
            ::close(client);
        }
    }

    hln::test::BoundSocket m_socket;
    std::thread m_thread;
    std::atomic<Clock::time_point> m_headerSent {};
    std::atomic<Clock::time_point> m_capCrossed {};
};

// Runs the main queue until `count` more results came than `before`.
void waitForResults(BenchDelegate& delegate, std::size_t before, std::size_t count)
{
    while (delegate.results() < before + count) {
        plat::mainQueue().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The resident memory above the start at its peak while `work` runs, in MiB.
double peakAbove(const std::function<void()>& work)
{
    const std::uint64_t startKiB = statusKiB("VmRSS:");
    resetPeak();
    work();
    return (static_cast<double>(statusKiB("VmHWM:")) - static_cast<double>(startKiB)) / 1024.0;
}

void hostileFigures(SocialSharing& plugin, BenchDelegate& delegate, const std::string& tmp)
{
    const double capMiB = static_cast<double>(plat::kMaximumFetchedSize) / (1 << 20);
    auto album = [](std::vector<std::string> references) {
        HLNValue files = HLNValue::array();
        for (auto& reference : references)
            files.push_back(std::move(reference));
        return HLNInvokedUrlCommand(HLNValue::array({std::move(files)}), "SocialSharing1", "SocialSharing",
                                    "saveToPhotoAlbum");
    };

    HostileServer server;
    if (!server.ready()) {
        std::printf("no loopback port for the hostile server: no figures\n");
        return;
    }
    std::printf("a 2 GiB body served as a picture (cap %.0f MiB; goals: below %.0f MiB, answered within 1 s)\n",
                capMiB, capMiB + 16);
    for (const bool announced : {true, false}) {
        std::string answer;
        Clock::time_point answered;
        const double above = peakAbove([&] {
            const auto command = album({server.url(announced)});
            plugin.saveToPhotoAlbum(command);
            answer = delegate.runMainQueueUntilFinal().summary();
            answered = Clock::now();
        });
        const auto from = announced ? server.headerSent() : server.capCrossed();
        const double after = from == Clock::time_point::max() ? -1 : seconds(answered - from);
        std::printf("  %-36s %8.1f MiB above the start, answered %.3f s after the %s: %s\n",
                    announced ? "with its Content-Length" : "without a length", above, after,
                    announced ? "header" : "cap", answer.c_str());
    }

    // A 100-megapixel PNG of one colour, in the app's tmp; its pixels go before anything is measured.
    const std::string picture = tmp + "/large.png";
    {
        plat::Bitmap pixels(10'000, 10'000);
        std::fill(pixels.pixels.begin(), pixels.pixels.end(), std::uint8_t {0x5a});
        const auto png = plat::ImageCodec::encodePng(pixels);
        if (!png) {
            std::printf("cannot make the 100-megapixel PNG: no figures\n");
            return;
        }
        std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                       static_cast<std::streamsize>(png->size()));
    }
    constexpr std::size_t kParallel = 8;
    std::size_t before = delegate.results();
    const double one = peakAbove([&] {
        plugin.saveToPhotoAlbum(album({picture}));
        waitForResults(delegate, before, 1);
    });
    before = delegate.results();
    const auto start = Clock::now();
    const double eight = peakAbove([&] {
        for (std::size_t i = 0; i < kParallel; ++i)
            plugin.saveToPhotoAlbum(album({picture}));
        waitForResults(delegate, before, kParallel);
    });
    const double eightSeconds = seconds(Clock::now() - start);
    std::printf("saves of a 100-megapixel PNG (%.0f KiB): one %.1f MiB above the start, %zu at once %.1f MiB "
                "(%.2f × one; goal at most 2) in %.2f s\n",
                static_cast<double>(std::filesystem::file_size(picture)) / 1024.0, one, kParallel, eight,
                one > 0 ? eight / one : 0.0, eightSeconds);
}

}  // namespace

int main()
{
    plat::HttpClient::globalInit();
    char folder[] = "/tmp/hollin-sharing-bench-XXXXXX";
    const std::string dir = ::mkdtemp(folder);
    const std::string www = dir + "/www";
    std::filesystem::create_directories(www);
    auto dirs = plat::AppDirs::create("org.hollin.bench.sharing", dir + "/container");
    plat::AppDirs::setCurrent(dirs);
    plat::Bundle::setMain(www);
    plat::mainQueue().reset();
    auto mail = std::make_shared<plat::ScriptedMailComposer>();
    plat::MailComposer::setShared(mail);
    plat::AssetStore::setSharedFolder(dir + "/photos");
    const std::string copies = dirs->temporaryDirectory() + "/SocialSharing";

    if (!std::filesystem::exists(bench::kNginxPath) || !std::filesystem::exists(curlPath)
        || !std::filesystem::exists(base64Path)) {
        std::printf("nginx, curl or base64 missing (scripts/setup-deps installs them): no figures\n");
        return 0;
    }

    auto delegate = std::make_shared<BenchDelegate>();
    auto plugin = std::make_shared<SocialSharing>();
    plugin->setCommandDelegate(delegate);
    plugin->pluginInitialize();
    // The action with the attachment, made once as the host makes it from the page's message.
    auto mailCommand = [](std::string attachment) {
        HLNValue arguments = HLNValue::array({"body", "subject", HLNValue::array(), HLNValue::array(),
                                              HLNValue::array(), HLNValue::array()});
        arguments[5].push_back(std::move(attachment));
        return HLNInvokedUrlCommand(std::move(arguments), "SocialSharing1", "SocialSharing", "shareViaEmail");
    };
    // Mails the attachment; the answer and the stored copy's path.
    auto mailAttachment = [&](const HLNInvokedUrlCommand& command) {
        const std::size_t before = mail->messages().size();
        plugin->shareViaEmail(command);
        const std::string answer = delegate->runMainQueueUntilFinal().summary();
        const bool stored = mail->messages().size() == before + 1 && mail->messages().back().attachments.size() == 1;
        return std::make_pair(answer, stored ? mail->messages().back().attachments[0].path : std::string());
    };

    // The data URL: its payload as text in a file for base64 -d, and as the action's argument.
    std::string payload = HLNBase64::encode(pattern(kDataSize));
    {
        std::ofstream(dir + "/payload.b64", std::ios::binary) << payload;
    }
    const HLNInvokedUrlCommand dataAttachments =
        mailCommand("data:application/octet-stream;df:data.bin;base64," + std::move(payload));
    const double dataMiB = static_cast<double>(kDataSize) / (1 << 20);

    std::printf("median of %d alternating rounds\n", rounds);
    std::printf("%-30s %12s %12s %8s\n", "attachment to its copy", "plugin (s)", "base64 (s)", "ratio");
    std::vector<double> ours, theirs;
    std::pair<std::string, std::string> result;
    bool dataOk = true;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove_all(copies);
        const auto start = Clock::now();
        result = mailAttachment(dataAttachments);
        ours.push_back(seconds(Clock::now() - start));
        dataOk = dataOk && !result.second.empty() && std::filesystem::file_size(result.second) == kDataSize;
        theirs.push_back(timeProgram(base64Path, {"-d"}, dir + "/payload.b64", dir + "/decoded.bin"));
        std::filesystem::remove(dir + "/decoded.bin");
    }
    std::printf("%-30s %12.3f %12.3f %8.2f%s\n", "data URL, 64 MiB", median(ours), median(theirs),
                median(theirs) > 0 ? median(ours) / median(theirs) : 0.0, dataOk ? "" : "  (FAILED)");
    if (!dataOk)
        std::printf("  the plugin answered: %s\n", result.first.c_str());

    bench::LocalNginx nginx(dir, www);
    if (!nginx.ready()) {
        std::printf("nginx did not start (see %s/nginx-error.log): no download figures\n", dir.c_str());
        return 0;
    }
    {
        std::ofstream(www + "/remote.bin", std::ios::binary) << pattern(kRemoteSize);
    }
    const std::string source = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/remote.bin";
    const HLNInvokedUrlCommand remoteAttachments = mailCommand(source);
    const double remoteMiB = static_cast<double>(kRemoteSize) / (1 << 20);
    std::printf("%-30s %12s %12s %8s\n", "", "plugin MiB/s", "curl MiB/s", "ratio");
    ours.clear();
    theirs.clear();
    bool remoteOk = true;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove_all(copies);
        const auto start = Clock::now();
        result = mailAttachment(remoteAttachments);
        ours.push_back(remoteMiB / seconds(Clock::now() - start));
        remoteOk = remoteOk && !result.second.empty() && std::filesystem::file_size(result.second) == kRemoteSize;
        const double curlSeconds = timeProgram(curlPath, {"-s", "-o", dir + "/curl.bin", source});
        theirs.push_back(curlSeconds > 0 ? remoteMiB / curlSeconds : 0);
        std::filesystem::remove(dir + "/curl.bin");
    }
    std::printf("%-30s %12.0f %12.0f %8.2f%s\n", "remote, 20 MiB", median(ours), median(theirs),
                median(theirs) > 0 ? median(ours) / median(theirs) : 0.0, remoteOk ? "" : "  (FAILED)");
    if (!remoteOk)
        std::printf("  the plugin answered: %s\n", result.first.c_str());

    // Memory: the peak above the start during each, the data URL's text already made.
    std::filesystem::remove_all(copies);
    std::uint64_t startKiB = statusKiB("VmRSS:");
    resetPeak();
    const auto dataAnswer = mailAttachment(dataAttachments);
    const std::uint64_t dataPeak = statusKiB("VmHWM:");
    std::filesystem::remove_all(copies);
    const double dataAbove = (static_cast<double>(dataPeak) - static_cast<double>(startKiB)) / 1024.0;
    startKiB = statusKiB("VmRSS:");
    resetPeak();
    const auto remoteAnswer = mailAttachment(remoteAttachments);
    const std::uint64_t remotePeak = statusKiB("VmHWM:");
    const double remoteAbove = (static_cast<double>(remotePeak) - static_cast<double>(startKiB)) / 1024.0;
    std::printf("resident memory above the start at its peak: data URL %.1f MiB (%.2f × the decoded %.0f MiB), "
                "remote %.1f MiB%s\n",
                dataAbove, dataAbove / dataMiB, dataMiB, remoteAbove,
                dataAnswer.second.empty() || remoteAnswer.second.empty() ? " (an attachment FAILED)" : "");

    hostileFigures(*plugin, *delegate, dirs->temporaryDirectory());

    std::printf("results sent through the command delegate: %zu\n", delegate->results());

    plugin.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
