/*
 * Runs plat::HttpAdLoader against a local TestHttpServer and checks what each load hands its
 * callback. The fixture points the loader at the server and maps unit ids to status and body pairs
 * that one handler serves. Each load's callback writes into a shared Result, and waitFor pumps the
 * main queue until that Result is filled. The tests cover filled ads of each kind with the exact
 * requests sent, the short reason for each failure, and loads held by the server until they time
 * out or are cancelled.
 */
#include "platform/ads/HttpAdLoader.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestHttpServer.h"

namespace {

using hln::test::TestHttpServer;
using plat::AdKind;

class HttpAdLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sets the HTTP client's two default timeouts to five seconds each before the loader is
        // created.
        plat::HttpClient::setDefaultTimeouts({std::chrono::seconds(5), std::chrono::seconds(5)});
        loader = std::make_shared<plat::HttpAdLoader>(server.url(""));
    }

    struct Result {
        std::optional<plat::ErrorOr<plat::Ad>> value;
        bool onMainThread = false;
    };

    std::shared_ptr<Result> load(AdKind kind, const std::string& unit, int width = 320, int height = 50)
    {
        // The Result is shared with the callback so it stays alive however late the answer comes.
        // onMainThread records whether the main thread delivered it.
        auto result = std::make_shared<Result>();
        loader->load({kind, unit, width, height}, [result](plat::ErrorOr<plat::Ad> ad) {
            result->onMainThread = plat::mainQueue().isMainThread();
            result->value = std::move(ad);
        });
        return result;
    }

    // Runs the main queue until the load answered (real time: the server's threads answer).
    static bool waitFor(const std::shared_ptr<Result>& result)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Gives up after 20 seconds of real time. The short sleep keeps the loop from spinning
        // while the server's threads work.
        while (!result->value && std::chrono::steady_clock::now() < end) {
            plat::mainQueue().runUntilIdle();
            if (!result->value)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return result->value.has_value();
    }

    static std::string reasonOf(const Result& result)
    {
        // Gives "(filled)" for a fill, and also when no answer has come yet, so comparing it with
        // an expected reason fails readably.
        return result.value && result.value->isError() ? result.value->error().reason() : "(filled)";
    }

    void answer(const std::string& unit, int status, const std::string& body)
    {
        bodies[unit] = {status, body};
    }

    void SetUpHandler()
    {
        server.handle("/v1/ad", [this](TestHttpServer::Exchange& exchange) {
            const std::string& target = exchange.request.target;
            for (const auto& [unit, reply] : bodies) {
                // The trailing '&' makes the match exact: the target for unit "big" contains
                // "unit=big&", which does not contain "unit=b&". A target matching no registered
                // unit gets 404.
                if (target.find("unit=" + unit + "&") != std::string::npos) {
                    exchange.respond(reply.first, {{"Content-Type", "application/json"}}, reply.second);
                    return;
                }
            }
            exchange.respond(404);
        });
    }

    TestHttpServer server;
    std::map<std::string, std::pair<int, std::string>> bodies;
    std::shared_ptr<plat::HttpAdLoader> loader;
};

TEST_F(HttpAdLoaderTest, FillsOfEachKindAndTheQuery)
{
    SetUpHandler();
    answer("b", 200, R"({"id":"ad1","creative":{"html":"<p>hi</p>"}})");
    answer("i", 200, R"({"id":"ad2","creative":{"url":"https://ads.example/c"}})");
    answer("r", 200, R"({"id":"ad3","creative":{"html":"x"},"reward":{"type":"coins","amount":5},"duration_ms":1500})");
    auto banner = load(AdKind::Banner, "b");
    auto interstitial = load(AdKind::Interstitial, "i", 800, 600);
    auto rewarded = load(AdKind::Rewarded, "r");
    ASSERT_TRUE(waitFor(banner) && waitFor(interstitial) && waitFor(rewarded));
    ASSERT_FALSE(banner->value->isError()) << reasonOf(*banner);
    EXPECT_TRUE(banner->onMainThread);
    EXPECT_EQ((*banner->value)->id, "ad1");
    EXPECT_EQ((*banner->value)->html, "<p>hi</p>");
    // A fill with inline HTML gets the server's root URL, with its trailing slash, as its base.
    EXPECT_EQ((*banner->value)->baseUrl, "http://127.0.0.1:" + std::to_string(server.port()) + "/");
    ASSERT_FALSE(interstitial->value->isError()) << reasonOf(*interstitial);
    EXPECT_EQ((*interstitial->value)->url, "https://ads.example/c");
    ASSERT_FALSE(rewarded->value->isError()) << reasonOf(*rewarded);
    EXPECT_EQ((*rewarded->value)->reward->type, "coins");
    EXPECT_EQ((*rewarded->value)->reward->amount, 5);
    // duration_ms 1500 becomes 1.5 seconds.
    EXPECT_DOUBLE_EQ((*rewarded->value)->duration.count(), 1.5);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // All three loads were started before any wait and may reach the server in any order, so the
    // targets are sorted before they are checked.
    std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) { return a.target < b.target; });
    EXPECT_EQ(requests[0].target, "/v1/ad?unit=b&kind=banner&w=320&h=50");
    EXPECT_EQ(requests[1].target, "/v1/ad?unit=i&kind=interstitial&w=800&h=600");
    EXPECT_EQ(requests[2].target, "/v1/ad?unit=r&kind=rewarded&w=320&h=50");
    // Each request must be a GET that asks for JSON and carries no Cookie header.
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_FALSE(request.header("Cookie"));
    }
    // The unit id is percent-encoded whole.
    EXPECT_EQ(plat::HttpAdLoader::requestURL("http://h", {AdKind::Banner, "a b&kind=x", 1, 2}),
              "http://h/v1/ad?unit=a%20b%26kind%3Dx&kind=banner&w=1&h=2");
}

TEST_F(HttpAdLoaderTest, FailuresHaveShortReasons)
{
    struct Case {
        const char* unit;
        int status;
        std::string body;
        const char* reason;
    };
    // The "big" row sends one byte more than kMaxAnswerBytes, which is enough to be refused.
    const Case cases[] = {
        {"nofill", 204, "", "No fill."},
        {"err", 500, "oops", "The ad server answered 500."},
        {"badjson", 200, "{nope", "The ad server's answer is not a JSON object."},
        {"big", 200, std::string(plat::HttpAdLoader::kMaxAnswerBytes + 1, ' '), "The ad server's answer is too large."},
        {"noid", 200, R"({"creative":{"html":"x"}})", "The ad server's answer has no valid \"id\"."},
        {"both", 200, R"({"id":"a","creative":{"html":"x","url":"https://a.example/"}})",
         "The ad server's answer has no valid \"creative\"."},
        {"fileurl", 200, R"({"id":"a","creative":{"url":"file:///etc/passwd"}})",
         "The ad server's answer has no valid \"creative.url\"."},
    };
    SetUpHandler();
    for (const auto& c : cases)
        answer(c.unit, c.status, c.body);
    // This answer has no "reward", which the Rewarded load below must refuse.
    answer("noreward", 200, R"({"id":"a","creative":{"html":"x"},"duration_ms":5})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        auto result = load(AdKind::Banner, c.unit);
        ASSERT_TRUE(waitFor(result));
        EXPECT_EQ(reasonOf(*result), c.reason);
    }
    auto rewarded = load(AdKind::Rewarded, "noreward");
    ASSERT_TRUE(waitFor(rewarded));
    EXPECT_EQ(reasonOf(*rewarded), "The ad server's answer has no valid \"reward\".");

    // A refused port, and no server at all.
    loader->setServerURL("http://127.0.0.1:" + std::to_string(TestHttpServer::refusedPort()));
    auto refused = load(AdKind::Banner, "x");
    ASSERT_TRUE(waitFor(refused));
    EXPECT_TRUE(reasonOf(*refused).starts_with("The ad server could not be reached: ")) << reasonOf(*refused);
    loader->setServerURL(std::nullopt);
    auto none = load(AdKind::Banner, "x");
    ASSERT_TRUE(waitFor(none));
    EXPECT_EQ(reasonOf(*none), "No ad server is configured.");
    loader->setServerURL("ftp://127.0.0.1/");
    // An ftp URL is not accepted, so serverURL stays empty.
    EXPECT_FALSE(loader->serverURL());
}

TEST_F(HttpAdLoaderTest, HeldAnswersTimeOutOrAreCancelled)
{
    auto gate = server.makeGate();
    // Every request now waits on the gate, so answers are held until it opens.
    server.handle("/v1/ad", [gate](TestHttpServer::Exchange& exchange) {
        gate->wait();
        exchange.respond(200, {}, R"({"id":"late","creative":{"html":"x"}})");
    });
    // Held past the time-out (on the main queue's clock): "Timed out.", the task cancelled.
    auto held = load(AdKind::Rewarded, "slow");
    ASSERT_TRUE(server.waitForRequests(1));
    // Advancing the main queue's clock by the loader's timeout delivers "Timed out." during this
    // call, with no real waiting, and leaves no pending load.
    plat::mainQueue().advance(plat::Duration(plat::HttpAdLoader::kDefaultTimeoutSeconds));
    ASSERT_TRUE(held->value);
    EXPECT_EQ(reasonOf(*held), "Timed out.");
    EXPECT_EQ(loader->pendingLoads(), 0u);

    // Cancelled (its object dropped) while held: no answer ever.
    bool answered = false;
    const auto id = loader->load({AdKind::Banner, "slow", 320, 50}, [&](plat::ErrorOr<plat::Ad>) { answered = true; });
    ASSERT_TRUE(server.waitForRequests(2));
    // Cancelled by the id that load returned. Opening the gate then lets both held requests
    // answer, the timed-out one included.
    loader->cancel(id);
    gate->open();
    // This later load needs the server answering again. After it fills, a final runUntilIdle gives
    // any late callback for the cancelled load its chance to run.
    auto after = load(AdKind::Banner, "next");
    ASSERT_TRUE(waitFor(after));
    EXPECT_FALSE(after->value->isError());
    plat::mainQueue().runUntilIdle();
    EXPECT_FALSE(answered);
}

}  // namespace
