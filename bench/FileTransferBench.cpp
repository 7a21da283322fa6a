// The file-transfer plugin against the curl command in the same run:
// - download of a 1 GiB file from nginx (one worker, sendfile, started by the bench on a
//   free loopback port) into the app container, against `curl -o` of the same URL;
// - upload of a 256 MiB local file (multipart) to a small sink server of the bench that
//   reads every byte, against `curl -X POST -T file` (streamed from disk) to the same sink.
// Each is the median of alternating rounds; the ratio is ours / curl's throughput (goal:
// at least 0.95). Then the process's resident memory: where it stood before, and the
// peak during a 1 GiB download and during a 1 GiB upload of a local file (goal: within
// 64 MiB of the start), read from /proc/self/status (VmRSS, VmHWM reset through
// clear_refs before each).
//
// The plugin runs as in the host: its own HTTP client and worker; results go to a command
// delegate of the bench that writes each result's text (as the real one does on the
// calling thread) and counts it instead of evaluating it in a page. nginx-light and curl
// come from Debian (scripts/setup-deps). Arguments are ignored (bench/run passes Google
// Benchmark's).
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/file-transfer/HLNFileTransfer.h"
#include "Plugins/file/HLNFile.h"
#include "bench/common/BenchDelegate.h"
#include "bench/common/Figures.h"
#include "bench/common/LocalNginx.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/HttpClient.h"
#include "tests/support/LoopbackSockets.h"

namespace {

using namespace bench;
constexpr int rounds = 3;
constexpr std::uint64_t kDownloadSize = 1ull << 30;
constexpr std::uint64_t kUploadSize = 256ull << 20;
const char* const curlPath = "/usr/bin/curl";

// Reads each request's body whole (by its Content-Length) and answers 201; one
// connection at a time.
class Sink {
public:
    Sink()
    {
        const hln::test::BoundSocket bound = hln::test::bindLoopback(16);
        m_fd = bound.fd;
        m_port = bound.port;
        m_thread = std::thread([this] { run(); });
    }
    ~Sink()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }
    std::uint64_t lastBody() const { return m_lastBody; }

private:
    void run()
    {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string head;
            std::uint64_t body = 0, wanted = 0;
            bool inBody = false;
            for (;;) {
                const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
                if (got <= 0)
                    break;
                if (!inBody) {
                    head.append(buffer.data(), static_cast<std::size_t>(got));
                    const auto end = head.find("\r\n\r\n");
                    if (end == std::string::npos)
                        continue;
                    std::string lower = head.substr(0, end);
                    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                    const auto at = lower.find("content-length:");
                    wanted = at == std::string::npos ? 0 : std::stoull(lower.substr(at + 15));
                    body = head.size() - end - 4;
                    inBody = true;
                } else {
                    body += static_cast<std::uint64_t>(got);
                }
                if (inBody && body >= wanted)
                    break;
            }
            m_lastBody = body;
            const char answer[] = "HTTP/1.1 201 Created\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<std::uint64_t> m_lastBody {0};
    std::thread m_thread;
};

// Runs curl with the arguments; seconds taken, or 0 when it failed.
double timeCurl(const std::vector<std::string>& arguments) { return timeProgram(curlPath, arguments); }

void writeFile(const std::string& path, std::uint64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 31) & 0xFF);
    for (std::uint64_t written = 0; written < size; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
}

}  // namespace

int main()
{
    plat::HttpClient::globalInit();
    char pattern[] = "/tmp/hollin-transfer-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string www = dir + "/www";
    std::filesystem::create_directories(www);
    auto dirs = plat::AppDirs::create("org.hollin.bench.transfer", dir + "/container");
    plat::AppDirs::setCurrent(dirs);
    plat::Bundle::setMain(www);
    const std::string documents = dirs->documentsDirectory();
    std::filesystem::create_directories(documents);
    writeFile(www + "/big.bin", kDownloadSize);
    const std::string upload = documents + "/upload.bin";  // uploads come from the app's own folders
    writeFile(upload, kUploadSize);

    auto delegate = std::make_shared<BenchDelegate>(HLNValue {{"iosextrafilesystems", "library"}});
    auto file = std::make_shared<HLNFile>();
    file->setCommandDelegate(delegate);
    file->pluginInitialize();
    delegate->addPlugin("File", file);
    auto transfer = std::make_shared<HLNFileTransfer>();
    transfer->setCommandDelegate(delegate);
    transfer->pluginInitialize();
    int calls = 0;
    auto run = [&](const std::string& action, HLNValue arguments) {
        const HLNInvokedUrlCommand command(std::move(arguments), "FileTransfer" + std::to_string(++calls), "FileTransfer",
                                           action);
        if (action == "download")
            transfer->download(command);
        else
            transfer->upload(command);
        return delegate->waitForFinal().summary();
    };

    if (!std::filesystem::exists(bench::kNginxPath) || !std::filesystem::exists(curlPath)) {
        std::printf("nginx or curl missing (scripts/setup-deps installs them): no figures\n");
        return 0;
    }
    bench::LocalNginx nginx(dir, www);
    if (!nginx.ready()) {
        std::printf("nginx did not start (see %s/nginx-error.log): no figures\n", dir.c_str());
        return 0;
    }
    Sink sink;
    const std::string source = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/big.bin";
    const std::string server = "http://127.0.0.1:" + std::to_string(sink.port()) + "/upload";
    const std::string target = documents + "/big.bin";
    const double gib = static_cast<double>(kDownloadSize) / (1 << 30);
    const double uploadMiB = static_cast<double>(kUploadSize) / (1 << 20);

    std::printf("median of %d alternating rounds, throughput in MiB/s\n", rounds);
    std::printf("%-22s %12s %12s %8s\n", "transfer", "plugin", "curl", "ratio");
    std::vector<double> ours, theirs;
    std::string answer;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove(target);
        const auto start = Clock::now();
        answer = run("download", {source, target, false, "bench"});
        ours.push_back(gib * 1024 / seconds(Clock::now() - start));
        const double curlSeconds = timeCurl({"-s", "-o", dir + "/curl.bin", source});
        theirs.push_back(curlSeconds > 0 ? gib * 1024 / curlSeconds : 0);
        std::filesystem::remove(dir + "/curl.bin");
    }
    const bool downloaded = answer.starts_with("1 ") && std::filesystem::file_size(target) == kDownloadSize;
    std::printf("%-22s %12.0f %12.0f %8.2f%s\n", "download 1 GiB", median(ours), median(theirs),
                median(theirs) > 0 ? median(ours) / median(theirs) : 0.0, downloaded ? "" : "  (FAILED)");
    if (!downloaded)
        std::printf("  the plugin answered: %s\n", answer.c_str());

    ours.clear();
    theirs.clear();
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        answer = run("upload", {upload, server, "file", "upload.bin", "application/octet-stream"});
        ours.push_back(uploadMiB / seconds(Clock::now() - start));
        const double curlSeconds =
            timeCurl({"-s", "-o", "/dev/null", "-X", "POST", "-H", "Expect:", "-T", upload, server});
        theirs.push_back(curlSeconds > 0 ? uploadMiB / curlSeconds : 0);
    }
    const bool uploaded = answer.starts_with("1 ");
    std::printf("%-22s %12.0f %12.0f %8.2f%s\n", "upload 256 MiB", median(ours), median(theirs),
                median(theirs) > 0 ? median(ours) / median(theirs) : 0.0, uploaded ? "" : "  (FAILED)");

    // Memory: the peak during a 1 GiB download and a 1 GiB upload of a local file.
    std::filesystem::remove(target);
    const std::uint64_t startKiB = statusKiB("VmRSS:");
    const std::uint64_t peakSoFar = statusKiB("VmHWM:");
    resetPeak();
    answer = run("download", {source, target, false, "memory"});
    const std::uint64_t downloadPeak = statusKiB("VmHWM:");
    resetPeak();
    const std::uint64_t beforeUpload = statusKiB("VmRSS:");
    const std::string uploadAnswer = run("upload", {target, server, "file", "big.bin", "application/octet-stream"});
    const std::uint64_t uploadPeak = statusKiB("VmHWM:");
    std::printf("resident memory: %.1f MiB at the start; peak %.1f MiB during a 1 GiB download (+%.1f), "
                "%.1f MiB during a 1 GiB upload (+%.1f); sink received %llu bytes%s\n",
                startKiB / 1024.0, downloadPeak / 1024.0, (static_cast<double>(downloadPeak) - startKiB) / 1024.0,
                uploadPeak / 1024.0, (static_cast<double>(uploadPeak) - beforeUpload) / 1024.0,
                static_cast<unsigned long long>(sink.lastBody()),
                answer.starts_with("1 ") && uploadAnswer.starts_with("1 ") ? "" : " (a transfer FAILED)");
    std::printf("results sent through the command delegate: %zu; the process's peak over the throughput rounds "
                "before: %.1f MiB\n",
                delegate->results(), peakSoFar / 1024.0);

    transfer.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
