// Throughput of the loopback file server: a 1 MiB file fetched over a kept-alive
// loopback connection, against reading the same file directly (the baseline, measured in
// the same run). Prints the ratio of the two times at the end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "platform/net/LoopbackFileServer.h"

namespace {

constexpr std::size_t fileSize = 1024 * 1024;

std::string g_filePath;
std::uint16_t g_port = 0;

void BM_ReadFileDirectly(benchmark::State& state)
{
    std::vector<char> buffer(fileSize);
    for (auto _ : state) {
        int fd = ::open(g_filePath.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t total = 0;
        ssize_t got;
        while ((got = ::read(fd, buffer.data() + total, buffer.size() - total)) > 0)
            total += static_cast<std::size_t>(got);
        ::close(fd);
        if (total != fileSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

void BM_ServeOverLoopback(benchmark::State& state)
{
    struct Sink {
        std::vector<char> buffer = std::vector<char>(fileSize);
        std::size_t received = 0;
    } sink;
    CURL* curl = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(g_port) + g_filePath;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
        auto& s = *static_cast<Sink*>(user);
        std::size_t length = size * count;
        if (s.received + length <= s.buffer.size())
            std::copy(data, data + length, s.buffer.data() + s.received);
        s.received += length;
        return length;
    });
    for (auto _ : state) {
        sink.received = 0;
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
            || status != 200 || sink.received != fileSize) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(sink.buffer.data());
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

BENCHMARK(BM_ReadFileDirectly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeOverLoopback)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every run so that main() can print the ratio.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    char pattern[] = "/tmp/hollin-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    std::string dir = pattern;
    g_filePath = dir + "/payload.bin";
    {
        std::string content(fileSize, '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 31 % 251);
        std::ofstream(g_filePath, std::ios::binary) << content;
    }

    int status = 0;
    {
        plat::LoopbackFileServer server({dir}, 0);
        if (server.start()) {
            g_port = server.port();
            RecordingReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            auto direct = reporter.times.find("BM_ReadFileDirectly");
            auto served = reporter.times.find("BM_ServeOverLoopback");
            if (direct != reporter.times.end() && served != reporter.times.end() && direct->second > 0)
                std::printf("loopback server / direct read time ratio: %.2f\n", served->second / direct->second);
        } else {
            std::fprintf(stderr, "the loopback server did not start\n");
            status = 1;
        }
    }
    std::filesystem::remove_all(dir);
    curl_global_cleanup();
    benchmark::Shutdown();
    return status;
}
