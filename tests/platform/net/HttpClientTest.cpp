#include "platform/net/HttpClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/PlatformFixture.h"
#include "tests/support/TestHttpServer.h"

namespace {

using hln::test::TestHttpServer;
using Outcome = plat::HttpCompletion::Outcome;

// Records what the worker reports and lets the test wait for the end.
class Recorder : public plat::HttpTaskDelegate {
public:
    bool didReceiveResponse(const plat::HttpResponse& response) override
    {
        std::lock_guard lock(mutex);
        responses.push_back(response);
        events += "R";
        return true;
    }
    bool didReceiveData(const char* data, std::size_t size) override
    {
        std::lock_guard lock(mutex);
        body.append(data, size);
        if (events.empty() || events.back() != 'D')
            events += "D";
        changed.notify_all();
        return true;
    }
    bool didSendBodyData(std::uint64_t sent, std::uint64_t total) override
    {
        std::lock_guard lock(mutex);
        lastSent = sent;
        lastTotal = total;
        return true;
    }
    void didComplete(const plat::HttpCompletion& completion) override
    {
        std::lock_guard lock(mutex);
        completions.push_back(completion);
        events += "C";
        changed.notify_all();
    }
    bool waitForCompletion(std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return !completions.empty(); });
    }
    bool waitForBody(std::size_t size)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return body.size() >= size; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<plat::HttpResponse> responses;
    std::vector<plat::HttpCompletion> completions;
    std::string body;
    std::string events;
    std::uint64_t lastSent = 0;
    std::uint64_t lastTotal = 0;
};

class StringBody : public plat::HttpBodySource {
public:
    explicit StringBody(std::string text)
        : m_text(std::move(text))
    {
    }
    std::uint64_t length() const override { return m_text.size(); }
    std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) override
    {
        const std::size_t count = std::min<std::size_t>(size, m_text.size() - offset);
        m_text.copy(buffer, count, offset);
        return count;
    }

private:
    std::string m_text;
};

plat::UrlRequest requestFor(const std::string& url, const std::string& method = "GET")
{
    plat::UrlRequest request(*plat::Url::parse(url));
    request.setHttpMethod(method);
    return request;
}

TEST(HttpClient, FollowsRedirectsAndReportsOnlyTheFinalResponseWithFoldedFields)
{
    TestHttpServer server;
    server.handle("/old", [](auto& exchange) { exchange.respond(302, {{"Location", "/new"}}, "moved"); });
    server.handle("/new", [](auto& exchange) {
        exchange.respond(200, {{"X-Twice", "a"}, {"x-twice", "b"}}, "final body");
    });
    plat::HttpClient client;
    auto recorder = std::make_shared<Recorder>();
    client.start(requestFor(server.url("/old")), {}, recorder);
    ASSERT_TRUE(recorder->waitForCompletion());
    EXPECT_EQ(recorder->events, "RDC");
    ASSERT_EQ(recorder->responses.size(), 1u);
    EXPECT_EQ(recorder->responses[0].status, 200);
    EXPECT_EQ(recorder->responses[0].expectedLength, 10);
    EXPECT_EQ(recorder->body, "final body");
    EXPECT_EQ(recorder->completions[0].outcome, Outcome::Finished);
    bool folded = false;
    for (const auto& [name, value] : recorder->responses[0].headers)
        folded |= name == "X-Twice" && value == "a, b";
    EXPECT_TRUE(folded);
    EXPECT_EQ(client.runningTasks(), 0u);
}

TEST(HttpClient, ResendsTheBodyOnA307AndDropsItOnA303)
{
    TestHttpServer server;
    server.handle("/307", [](auto& exchange) { exchange.respond(307, {{"Location", "/echo"}}); });
    server.handle("/303", [](auto& exchange) { exchange.respond(303, {{"Location", "/echo"}}); });
    server.handle("/echo", [](auto& exchange) { exchange.respond(200, {}, exchange.request.method); });
    plat::HttpClient client;
    for (const std::string path : {"/307", "/303"}) {
        SCOPED_TRACE(path);
        const std::size_t before = server.requestCount();
        auto recorder = std::make_shared<Recorder>();
        plat::HttpTaskOptions options;
        options.body = std::make_shared<StringBody>("the body");
        auto request = requestFor(server.url(path), "POST");
        request.setValueForHttpHeaderField("Content-Length", "999");
        client.start(request, options, recorder);
        ASSERT_TRUE(recorder->waitForCompletion());
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 2);
        const auto& first = requests[before];
        EXPECT_EQ(first.body, "the body");
        EXPECT_EQ(first.header("Content-Length"), "8");
        EXPECT_FALSE(first.header("Expect"));
        EXPECT_FALSE(first.header("Content-Type"));
        EXPECT_FALSE(first.chunked);
        EXPECT_EQ(recorder->lastSent, 8u);
        EXPECT_EQ(recorder->lastTotal, 8u);
        const auto& second = requests[before + 1];
        EXPECT_EQ(second.method, path == "/307" ? "POST" : "GET");
        EXPECT_EQ(second.body, path == "/307" ? "the body" : "");
    }
}

TEST(HttpClient, ARedirectToAnotherHostDropsTheAuthorization)
{
    TestHttpServer server;
    server.handle("/from", [&](auto& exchange) {
        exchange.respond(302, {{"Location", "http://localhost:" + std::to_string(server.port()) + "/to"}});
    });
    server.handle("/to", [](auto& exchange) { exchange.respond(200, {}, "there"); });
    plat::HttpClient client;
    auto recorder = std::make_shared<Recorder>();
    auto request = requestFor(server.url("/from"));
    request.setValueForHttpHeaderField("Authorization", "Bearer secret");
    client.start(request, {}, recorder);
    ASSERT_TRUE(recorder->waitForCompletion());
    EXPECT_EQ(recorder->body, "there");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    EXPECT_FALSE(requests[1].header("Authorization"));
}

TEST(HttpClient, FailuresAndCancelEndTheTaskOnce)
{
    TestHttpServer server;
    auto gate = server.makeGate();
    server.handle("/slow", [&](auto& exchange) {
        exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
        gate->wait();
    });
    server.handle("/file-redirect", [](auto& exchange) {
        exchange.respond(302, {{"Location", "file:///etc/passwd"}});
    });
    plat::HttpClient client;

    auto refused = std::make_shared<Recorder>();
    client.start(requestFor("http://127.0.0.1:" + std::to_string(TestHttpServer::refusedPort()) + "/"), {}, refused);
    ASSERT_TRUE(refused->waitForCompletion());
    EXPECT_EQ(refused->completions[0].outcome, Outcome::Failed);
    EXPECT_EQ(refused->completions[0].status, 0);
    EXPECT_FALSE(refused->completions[0].errorText.empty());

    auto toFile = std::make_shared<Recorder>();
    client.start(requestFor(server.url("/file-redirect")), {}, toFile);
    ASSERT_TRUE(toFile->waitForCompletion());
    EXPECT_EQ(toFile->completions[0].outcome, Outcome::Failed);

    auto cut = std::make_shared<Recorder>();
    const auto id = client.start(requestFor(server.url("/slow")), {}, cut);
    ASSERT_TRUE(cut->waitForBody(5));
    client.cancel(id);
    ASSERT_TRUE(cut->waitForCompletion());
    client.cancel(id);
    gate->open();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(cut->events, "RDC");
    EXPECT_EQ(cut->completions[0].outcome, Outcome::Cancelled);
    EXPECT_EQ(cut->completions[0].status, 200);
}

TEST(HttpClient, TlsIsVerifiedUnlessTheTaskTurnsItOff)
{
    const char* openssl = "/usr/bin/openssl";
    if (!std::filesystem::exists(openssl))
        GTEST_SKIP() << "openssl is missing (scripts/setup-deps installs it)";
    const std::string dir = hln::test::makeTempDir();
    const std::string make = std::string(openssl) + " req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '"
        + dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // A TLS server with a certificate nobody signed, answering its status page. It binds
    // a free port itself and tells which ("ACCEPT 127.0.0.1:<port>") once it listens.
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const pid_t server = ::fork();
    if (server == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::execl(openssl, openssl, "s_server", "-accept", "127.0.0.1:0", "-cert", (dir + "/cert.pem").c_str(), "-key",
                (dir + "/key.pem").c_str(), "-www", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    // Read until then, and kept open while it runs: it goes on writing there.
    FILE* lines = ::fdopen(output[0], "r");
    std::string port;
    char line[256];
    while (port.empty() && std::fgets(line, sizeof line, lines)) {
        const std::string_view text(line);
        if (text.rfind("ACCEPT 127.0.0.1:", 0) == 0)
            port = std::string(text.substr(17, text.find_first_not_of("0123456789", 17) - 17));
    }
    plat::HttpClient client;
    auto fetch = [&](bool verify) {
        auto recorder = std::make_shared<Recorder>();
        plat::HttpTaskOptions options;
        options.verifyTls = verify;
        client.start(requestFor("https://127.0.0.1:" + port + "/"), options, recorder);
        EXPECT_TRUE(recorder->waitForCompletion());
        return recorder->completions.empty() ? plat::HttpCompletion {} : recorder->completions[0];
    };
    const plat::HttpCompletion trusting = port.empty() ? plat::HttpCompletion {} : fetch(false);
    const plat::HttpCompletion verifying = port.empty() ? plat::HttpCompletion {} : fetch(true);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::fclose(lines);
    ASSERT_FALSE(port.empty()) << "openssl s_server never said where it listens";
    EXPECT_EQ(trusting.outcome, Outcome::Finished);
    EXPECT_EQ(trusting.status, 200);
    EXPECT_EQ(verifying.outcome, Outcome::Failed);
    EXPECT_EQ(verifying.status, 0);
}

TEST(HttpClient, AStalledAnswerFailsAfterTheIdleTime)
{
    TestHttpServer server;
    auto gate = server.makeGate();
    server.handle("/stall", [&](auto&) { gate->wait(); });
    plat::HttpClient client;
    auto recorder = std::make_shared<Recorder>();
    plat::HttpTaskOptions options;
    options.timeouts = plat::HttpTimeouts {std::chrono::seconds(5), std::chrono::seconds(1)};
    client.start(requestFor(server.url("/stall")), options, recorder);
    ASSERT_TRUE(recorder->waitForCompletion());
    EXPECT_EQ(recorder->completions[0].outcome, Outcome::Failed);
    gate->open();
}

}  // namespace
