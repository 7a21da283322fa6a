// The loopback file server against nginx (one worker, sendfile), both serving the same
// 4 KiB and 1 MiB files from their own loopback port in the same run, loaded by wrk
// (2 threads, 16 connections; wrk is started by this process, so the server answers it).
// Prints each one's requests per second and the ratio (goal: at least 0.8 of nginx on
// both), and the same server with its look-up of the client's process turned off (goal:
// the look-up costs less than 5 %). Then connections that each make one request and close,
// 1,000 per server, the worst case for the look-up: connections per second with and
// without it, and the server's open descriptors before and after (goal: no difference).
// nginx-light and wrk come from Debian (scripts/setup-deps); without them only the
// descriptor count is printed. Arguments are ignored (bench/run passes Google Benchmark's).
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/LocalNginx.h"
#include "platform/net/LoopbackFileServer.h"
#include "tests/support/LoopbackSockets.h"

namespace {

constexpr int rounds = 3;
constexpr const char* wrkDuration = "3s";
const char* const wrkPath = "/usr/bin/wrk";

// Runs a program and returns what it printed on standard output.
std::string output(const std::vector<std::string>& arguments)
{
    std::string command;
    for (const auto& argument : arguments)
        command += "'" + argument + "' ";
    std::string text;
    if (FILE* pipe = ::popen((command + "2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

double requestsPerSecond(const std::string& url, const std::string& cookie)
{
    std::vector<std::string> arguments {wrkPath, "-t2", "-c16", std::string("-d") + wrkDuration};
    if (!cookie.empty())
        arguments.insert(arguments.end(), {"-H", "Cookie: " + cookie});
    arguments.push_back(url);
    std::smatch match;
    std::string text = output(arguments);
    if (text.find("Non-2xx") != std::string::npos)
        return 0;
    return std::regex_search(text, match, std::regex("Requests/sec:\\s+([0-9.]+)")) ? std::stod(match[1]) : 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// One connection, one request, the whole answer read, then closed by the client.
bool oneRequest(std::uint16_t port, const std::string& request)
{
    int fd = hln::test::connectLoopback(port);
    if (fd < 0)
        return false;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[8192];
    std::size_t wanted = std::string::npos;
    while (answer.size() < wanted) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
        std::size_t headEnd = answer.find("\r\n\r\n");
        std::size_t length = answer.find("Content-Length: ");
        if (wanted == std::string::npos && headEnd != std::string::npos && length != std::string::npos)
            wanted = headEnd + 4 + std::stoul(answer.substr(length + 16));
    }
    ::close(fd);
    return answer.starts_with("HTTP/1.1 200");
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/hollin-loopback-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string www = dir + "/www";
    std::filesystem::create_directory(www);
    struct File {
        const char* label;
        std::string path;
        std::size_t size;
    } files[] = {{"4 KiB", www + "/small.txt", 4096}, {"1 MiB", www + "/large.bin", 1024 * 1024}};
    for (const auto& file : files)
        std::ofstream(file.path, std::ios::binary) << std::string(file.size, 'x');

    plat::LoopbackFileServer server({www}, 0);
    plat::LoopbackFileServer unchecked({www}, 0);  // answers any process of this user
    unchecked.setAnswersOnlyHostProcesses(false);
    if (!server.start() || !unchecked.start()) {
        std::fprintf(stderr, "LoopbackServerBench: the server cannot start\n");
        return 1;
    }
    const std::string cookie = server.accessCookieName() + "=" + server.accessSecret();
    const std::string uncheckedCookie = unchecked.accessCookieName() + "=" + unchecked.accessSecret();
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string uncheckedOrigin = "http://127.0.0.1:" + std::to_string(unchecked.port());

    if (!std::filesystem::exists(bench::kNginxPath) || !std::filesystem::exists(wrkPath)) {
        std::printf("nginx or wrk missing (scripts/setup-deps installs them): no throughput ratio\n");
    } else if (bench::LocalNginx nginx(dir, "/"); !nginx.ready()) {
        std::printf("nginx did not start (see %s/nginx-error.log): no throughput ratio\n", dir.c_str());
    } else {
        const std::string nginxOrigin = "http://127.0.0.1:" + std::to_string(nginx.port());
        std::printf("wrk -t2 -c16 -d%s, median of %d alternating rounds\n", wrkDuration, rounds);
        std::printf("%-8s %14s %14s %8s %16s %8s\n", "file", "server req/s", "nginx req/s", "ratio", "unchecked req/s",
                    "ratio");
        for (const auto& file : files) {
            std::vector<double> ours, theirs, withoutLookUp;
            for (int round = 0; round < rounds; ++round) {
                ours.push_back(requestsPerSecond(origin + file.path, cookie));
                theirs.push_back(requestsPerSecond(nginxOrigin + file.path, {}));
                withoutLookUp.push_back(requestsPerSecond(uncheckedOrigin + file.path, uncheckedCookie));
            }
            const double a = median(ours), b = median(theirs), c = median(withoutLookUp);
            std::printf("%-8s %14.0f %14.0f %8.2f %16.0f %8.3f\n", file.label, a, b, b > 0 ? a / b : 0.0, c,
                        c > 0 ? a / c : 0.0);
        }
    }

    // One request per connection: the look-up's whole cost shows.
    auto connectionsPerSecond = [&](const plat::LoopbackFileServer& target, const std::string& targetCookie, int& answered) {
        const std::string request = "GET " + files[0].path + " HTTP/1.1\r\nHost: 127.0.0.1:"
            + std::to_string(target.port()) + "\r\nCookie: " + targetCookie + "\r\n\r\n";
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i)
            answered += oneRequest(target.port(), request);
        return 1000 / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int answeredUnchecked = 0;
    std::vector<double> checkedRates, uncheckedRates;
    const std::size_t before = openDescriptors();
    int answered = 0;
    for (int round = 0; round < rounds; ++round) {
        checkedRates.push_back(connectionsPerSecond(server, cookie, answered));
        uncheckedRates.push_back(connectionsPerSecond(unchecked, uncheckedCookie, answeredUnchecked));
    }
    const double checkedRate = median(checkedRates), uncheckedRate = median(uncheckedRates);
    std::printf("one request per connection: %.0f connections/s with the look-up, %.0f without: ratio %.3f "
                "(%d and %d of %d answered 200)\n",
                checkedRate, uncheckedRate, checkedRate / uncheckedRate, answered, answeredUnchecked, 1000 * rounds);
    std::size_t after = openDescriptors();
    for (int i = 0; i < 200 && after != before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = openDescriptors();
    }
    std::printf("descriptors: %zu before, %zu after %d one-request connections: difference %ld\n", before, after,
                2000 * rounds, static_cast<long>(after) - static_cast<long>(before));
    server.stop();
    unchecked.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
