// The push channel against a real broker: mosquitto on 127.0.0.1 and MqttPushClient on
// the GLib loop, with the push bridge and the application delegate's hooks on a FakeHost.
#include <algorithm>
#include <atomic>
#include <thread>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNJSONSerializingPrivate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "Plugins/push/PushBridge.h"
#include "Plugins/push/PushHooks.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/PushClientMqtt.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/UserNotificationCenter.h"
#include "tests/support/FakeHost.h"
#include "tests/support/GLibLoop.h"
#include "tests/support/HostileMqttBroker.h"
#include "tests/support/LoopbackSockets.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::FakeHost;
using hln::test::runUntil;

// The prefix of each script that hands a notification to the page. notifications() strips it,
// together with the trailing ");", to get the JSON argument.
constexpr char kNotificationCall[] = "PushBridge.onNotificationReceived(";

class PushBrokerTest : public ::testing::Test {
protected:
    // The broker starts first because its port goes into the settings file. PushBridge and
    // PushHooks are reset so that their shared state from an earlier test cannot leak in.
    void SetUp() override
    {
        // A real clock, because the tests wait on real timers such as the channel's restart delays
        // of one and two seconds.
        plat::setClock(std::make_shared<plat::SystemClock>());
        // Main-queue work runs on the GLib loop that runUntil drives.
        plat::mainQueue().attachToGLib();
        plat::setBackgroundQueue(std::make_shared<plat::ElasticBackgroundQueue>());
        PushBridge::resetForTesting();
        PushHooks::resetForTesting();
        ASSERT_TRUE(broker.start());
        bundle = hln::test::makeTempDir();
        writeSettings(broker.port());
        plat::Bundle::setMain(bundle);
        host = FakeHost::create();
        host->factories().registerClass<PushBridge>(PushBridge::kClassName);
        host->mapService("PushBridge", PushBridge::kClassName);
        application = plat::Application::shared();
        delegate = std::make_shared<plat::ApplicationDelegate>();
        // The hooks are installed on the delegate before the application gets it.
        hooks = PushHooks::install(*delegate);
        application->setDelegate(delegate);
    }
    void TearDown() override
    {
        // The shared client and the fixture's reference are both dropped, so the client can go
        // before the loop runs out its last 50 ms.
        plat::PushClient::setShared(nullptr);
        client.reset();
        runUntil([] { return false; }, std::chrono::milliseconds(50));  // the last goodbyes
        PushBridge::resetForTesting();
        PushHooks::resetForTesting();
    }

    void writeSettings(std::uint16_t port, const std::string& extra = "")
    {
        std::ofstream(bundle + "/push-client.json", std::ios::trunc)
            << R"({"host":"127.0.0.1","port":)" << port << R"(,"tls":false)" << extra << "}";
    }

    // A client whose channel is the build's hollin-push-channel.
    static std::shared_ptr<plat::MqttPushClient> makeClient()
    {
        return std::make_shared<plat::MqttPushClient>(std::string(), HOLLIN_PUSH_CHANNEL_PROGRAM);
    }

    // Installs a fresh MQTT client, launches and waits for the first connection.
    void launchConnected()
    {
        client = makeClient();
        plat::PushClient::setShared(client);
        application->simulateLaunch();
        // The page announces it is ready, as a loaded page would.
        call("ready");
        ASSERT_TRUE(runUntil([&] { return client->isConnected() && log.count("Connected to the push service.") >= 1; }));
        waitForSubscription("/topics/all");
    }

    // Runs the loop until the broker has acknowledged a SUBSCRIBE of `topic` once more
    // than it had before the call.
    void waitForSubscription(const std::string& topic, std::size_t times = 1)
    {
        // times counts over the broker's whole log, so waiting for a second subscription to a
        // topic already subscribed once means passing 2.
        ASSERT_TRUE(runUntil([&] { return count(broker.log(), "\t" + topic + " (QoS 1)") >= times; }))
            << broker.log();
        // The broker's log names this client by its token, which also appears in the UNSUBSCRIBE
        // lines checked below.
        const std::string suback = "Sending SUBACK to " + *client->token();
        const std::size_t acks = count(broker.log(), suback);
        ASSERT_TRUE(runUntil([&] { return count(broker.log(), suback) >= acks; }));
    }

    // Matches may overlap, because the search resumes one past each match; "aaa" holds "aa" twice.
    static std::size_t count(const std::string& text, const std::string& part)
    {
        std::size_t found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    // Sends one batch, [["B<n>","PushBridge","<action>",<arguments>]], numbered from m_calls so
    // each id is distinct; the first call("ready") sends [["B1","PushBridge","ready",[]]]. It then
    // waits for one more callback on the page and returns the latest.
    hln::test::FakePage::Callback call(const std::string& action, const std::string& arguments = "[]")
    {
        const std::size_t before = host->page().callbacks().size();
        host->deliverBatch(R"([["B)" + std::to_string(++m_calls) + R"(","PushBridge",")" + action + "\"," + arguments
                           + "]]");
        // An EXPECT rather than an ASSERT, because an ASSERT cannot return from a function that
        // returns a value.
        EXPECT_TRUE(runUntil([&] { return host->page().callbacks().size() > before; }));
        return host->page().callbacks().back();
    }

    // Parses the argument of every notification script run so far, oldest first. An argument that
    // does not parse yields an empty HLNValue rather than being skipped.
    std::vector<HLNValue> notifications()
    {
        std::vector<HLNValue> values;
        const std::string prefix = kNotificationCall;
        for (const auto& script : host->engine().scripts()) {
            if (script.rfind(prefix, 0) == 0)
                values.push_back(HLNJSONSerializingPrivate::hln_JSONFragment(
                                     script.substr(prefix.size(), script.size() - prefix.size() - 2))
                                     .value_or(HLNValue()));
        }
        return values;
    }
    // Publishes `payload` to `topic`, then a sentinel to "/topics/all", and runs the loop
    // until the sentinel has reached the page: whatever the first reached it before.
    void publishThenSentinel(const std::string& topic, const std::string& payload)
    {
        ASSERT_TRUE(broker.publish(topic, payload));
        // Each sentinel carries a new number, so an earlier sentinel cannot end this wait.
        const std::string sentinel = R"({"sentinel":)" + std::to_string(++m_sentinels) + "}";
        ASSERT_TRUE(broker.publish("/topics/all", sentinel));
        // value("sentinel", 0) gives 0 for a message without a sentinel, and m_sentinels is at
        // least 1 by now, so only the sentinel just published matches.
        ASSERT_TRUE(runUntil([&] {
            for (const auto& value : notifications())
                if (value.value("sentinel", 0) == m_sentinels)
                    return true;
            return false;
        }));
    }
    // The page's notifications without the sentinels and the message id.
    std::vector<HLNValue> messages()
    {
        std::vector<HLNValue> values;
        for (auto value : notifications()) {
            if (value.contains("sentinel"))
                continue;
            value.erase(plat::PushClient::kMessageIdKey);
            values.push_back(value);
        }
        return values;
    }

    // Declared first, so it is destroyed after every other member, the client included.
    hln::test::MosquittoBroker broker;
    std::string bundle;
    // Captures log lines for the whole test; counts taken from it are cumulative.
    plat::LogCapture log;
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<plat::Application> application;
    std::shared_ptr<plat::ApplicationDelegate> delegate;
    std::shared_ptr<PushHooks> hooks;
    std::shared_ptr<plat::MqttPushClient> client;

private:
    // Numbers the batch ids sent by call().
    int m_calls = 0;
    int m_sentinels = 0;
};

TEST_F(PushBrokerTest, WithoutSettingsThereIsNoTokenAndNoConnection)
{
    // Without the settings file the client has nothing to configure.
    std::remove((bundle + "/push-client.json").c_str());
    client = makeClient();
    plat::PushClient::setShared(client);
    application->simulateLaunch();
    // getToken answers with an empty value when there is no token.
    EXPECT_EQ(call("getToken").message, HLNValue());
    application->simulateBecomeActive();
    // A condition that never holds just runs the loop for 200 ms, giving any connection attempt
    // time to show.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(client->isConnected());
    // Exactly one "not configured" line, even after the activation.
    EXPECT_EQ(log.count("PushClient: not configured (no settings file"), 1u);
    EXPECT_EQ(count(broker.log(), "New client connected"), 0u);
}

TEST_F(PushBrokerTest, TheBadSettingsFilesLeaveTheClientUnconfigured)
{
    // Each text is unusable as settings: not an object, missing port, port 0 or 70000 (out of the
    // 16-bit range), a host other than the loopback address, or no host.
    const char* files[] = {
        "not json", "[]", R"({"host":"127.0.0.1"})", R"({"host":"127.0.0.1","port":0,"tls":false})",
        R"({"host":"127.0.0.1","port":70000,"tls":false})", R"({"host":"broker.example","port":1883,"tls":false})",
        R"({"port":1883})",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        std::ofstream(bundle + "/push-client.json", std::ios::trunc) << text;
        plat::LogCapture lines;
        // A local client that is never installed as shared and is configured by hand, so only its
        // configuration is exercised.
        plat::MqttPushClient fresh;
        fresh.configure();
        EXPECT_FALSE(fresh.token());
        EXPECT_EQ(lines.count("PushClient: not configured"), 1u);
    }
}

TEST_F(PushBrokerTest, MessagesReachThePageOnceAndPageTopicsFollowTheirSubscription)
{
    launchConnected();
    // The launch also subscribes to /topics/ios.
    waitForSubscription("/topics/ios");
    const std::string token = *client->token();
    EXPECT_EQ(call("getToken").message, HLNValue(token));
    // The token is 32 characters and never appears in the log.
    EXPECT_EQ(token.size(), 32u);
    EXPECT_FALSE(log.contains(token));

    publishThenSentinel("/topics/all", R"({"to":"all"})");
    publishThenSentinel("/topics/ios", R"({"to":"ios"})");
    // Both messages arrive once each, in the order they were published.
    EXPECT_EQ(messages(), (std::vector<HLNValue> { { { "to", "all" } }, { { "to", "ios" } } }));

    // The page names a plain topic, which the client subscribes to as /topics/news and echoes
    // back.
    EXPECT_EQ(call("subscribeToTopic", R"(["news"])").message, HLNValue("news"));
    waitForSubscription("/topics/news");
    publishThenSentinel("/topics/news", R"({"to":"news"})");
    EXPECT_EQ(messages().back(), HLNValue({ { "to", "news" } }));

    EXPECT_EQ(call("unsubscribeFromTopic", R"(["news"])").message, HLNValue("news"));
    // The broker must have received the UNSUBSCRIBE before the next publish, or the message could
    // still arrive.
    ASSERT_TRUE(runUntil([&] { return broker.log().find("Received UNSUBSCRIBE from " + token) != std::string::npos; }));
    publishThenSentinel("/topics/news", R"({"to":"news again"})");
    // Still three, so the message published after unsubscribing never reached the page.
    EXPECT_EQ(messages().size(), 3u);

    // Names that are no plain topic never reach the broker.
    for (const char* name : { R"("a/#")", R"("+")", R"("")", R"("#")" })
        EXPECT_EQ(call("subscribeToTopic", std::string("[") + name + "]").status, 1);
    // A sentinel round trip gives the broker time to log anything that was sent, so the zero
    // counts below carry weight.
    publishThenSentinel("/topics/all", R"({"after":"refusals"})");
    EXPECT_EQ(count(broker.log(), "#"), 0u) << broker.log();
    EXPECT_EQ(count(broker.log(), "\t+"), 0u);
}

TEST_F(PushBrokerTest, HostileAndOversizedPayloadsAreDataOrRefused)
{
    launchConnected();
    // Eight characters before the x's and two after make 5010 bytes, the size the drop message
    // reports against the 4096 limit.
    const std::string oversize = R"({"big":")" + std::string(5000, 'x') + R"("})";
    const std::string refused[] = { "not json", "[1,2]", R"("bare string")", oversize };
    for (const auto& payload : refused)
        publishThenSentinel("/topics/all", payload);
    EXPECT_TRUE(messages().empty());
    // Three payloads are valid JSON or text but not objects: the non-JSON text, the array and the
    // bare string.
    EXPECT_EQ(log.count("was dropped: it is not a JSON object"), 3u);
    EXPECT_EQ(log.count("was dropped: 5010 bytes, more than 4096"), 1u);
    // Strings that would break out of a script literal reach the page unchanged, as data.
    publishThenSentinel("/topics/all", R"({"a":"');evil();//","b":"</script>"})");
    EXPECT_EQ(messages(), std::vector<HLNValue> { HLNValue({ { "a", "');evil();//" }, { "b", "</script>" } }) });
}

TEST_F(PushBrokerTest, InTheBackgroundMessagesBecomeDesktopNotificationsWithoutLossOrRepeats)
{
    launchConnected();
    auto center = plat::UserNotificationCenter::shared();
    // Entering the background disconnects the foreground session.
    application->simulateEnterBackground();
    EXPECT_TRUE(log.contains("Disconnected from the push service"));
    // Published at once: queued by the broker for the persistent session until the
    // client takes it up again for the background.
    ASSERT_TRUE(broker.publish("/topics/all", R"({"while":"hidden"})"));
    ASSERT_TRUE(runUntil([&] { return center->shownNotifications().size() == 1; })) << broker.log() << testing::PrintToString(log.lines());
    EXPECT_EQ(center->shownNotifications()[0].payload.value("while", ""), "hidden");
    // Nothing reached the page while the application was in the background.
    EXPECT_TRUE(messages().empty());

    application->simulateBecomeActive();
    ASSERT_TRUE(runUntil([&] { return log.count("Connected to the push service.") >= 2; }));
    publishThenSentinel("/topics/all", R"({"while":"shown"})");
    EXPECT_EQ(messages(), std::vector<HLNValue> { HLNValue({ { "while", "shown" } }) });
    // Still one desktop notification: becoming active again repeated nothing already shown.
    EXPECT_EQ(center->shownNotifications().size(), 1u);

    // The tap brings it to the page with "wasTapped".
    ASSERT_TRUE(center->simulateTap(center->shownNotifications()[0].id));
    // The page's registerNotification call is what hands over the tapped notification, with
    // wasTapped added.
    call("registerNotification");
    EXPECT_EQ(messages().back(), HLNValue({ { "while", "hidden" }, { "wasTapped", true } }));
}

TEST_F(PushBrokerTest, RepeatedActivationsKeepOneSessionAndSubscribeAgainEachTime)
{
    launchConnected();
    for (int i = 0; i < 3; ++i) {
        application->simulateBecomeActive();
        // One connection from the launch, plus one for each activation so far, gives i + 2.
        ASSERT_TRUE(runUntil([&] { return log.count("Connected to the push service.") >= static_cast<std::size_t>(i + 2); }));
        // The broker has seen /topics/ios subscribed once per connection.
        waitForSubscription("/topics/ios", static_cast<std::size_t>(i + 2));
    }
    publishThenSentinel("/topics/all", R"({"once":true})");
    // A single delivery, even though the topic was subscribed four times, because it is the same
    // session.
    EXPECT_EQ(messages(), std::vector<HLNValue> { HLNValue({ { "once", true } }) });
}

TEST_F(PushBrokerTest, NothingRetriesAfterTheBrokerWentAway)
{
    launchConnected();
    // Kept so the broker can come back on the same port that the settings name.
    const std::uint16_t port = broker.port();
    // Restart while connected: the session ends and is not made again by itself.
    broker.stop();
    ASSERT_TRUE(runUntil([&] { return !client->isConnected(); }));
    application->simulateBecomeActive();
    // An activation while the broker is down fails and logs why.
    ASSERT_TRUE(runUntil([&] { return log.contains("Unable to connect to the push service. "); }));
    // Counts taken before the restart; any retry would raise them.
    const std::size_t connections = count(broker.log(), "New client connected");
    const std::size_t subscriptions = count(broker.log(), "\t/topics/all (QoS 1)");
    ASSERT_TRUE(broker.start(port));
    runUntil([] { return false; }, std::chrono::milliseconds(1500));  // a tick of the client's timer
    EXPECT_FALSE(client->isConnected());
    // No connection came by itself, even after the client's timer ticked.
    EXPECT_EQ(count(broker.log(), "New client connected"), connections);
    // The next activation connects and subscribes again.
    application->simulateBecomeActive();
    ASSERT_TRUE(runUntil([&] { return client->isConnected(); }));
    // One subscription more than before the broker went away.
    waitForSubscription("/topics/all", subscriptions + 1);
    publishThenSentinel("/topics/all", R"({"back":true})");
    EXPECT_EQ(messages(), std::vector<HLNValue> { HLNValue({ { "back", true } }) });
}

TEST_F(PushBrokerTest, AChannelThatStopsStartsAgainAfterOneSecondThenTwoAndConnectStartsAfresh)
{
    launchConnected();
    std::size_t subscriptions = count(broker.log(), "\t/topics/all (QoS 1)");
    for (const char* delay : { "1 s", "2 s" }) {
        SCOPED_TRACE(delay);
        // The pid of the channel's child process; killing it simulates a crash.
        const int stopped = client->channelProcess();
        ASSERT_GT(stopped, 0);
        ::kill(stopped, SIGKILL);
        ASSERT_TRUE(runUntil([&] { return log.contains(std::string("the push channel stopped: killed by signal 9")); }));
        EXPECT_TRUE(log.contains(std::string("; it starts again in ") + delay));
        // The same role again: connected, subscribed again, receiving.
        ASSERT_TRUE(runUntil([&] { return client->isConnected() && client->channelProcess() != stopped; },
                             std::chrono::seconds(10)));
        waitForSubscription("/topics/all", ++subscriptions);
        publishThenSentinel("/topics/all", R"({"after":"a stop"})");
        // Cleared so each round's checks see only its own lines.
        log.clear();
    }
    // One message per round: the channel delivers again after each restart.
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_EQ(log.count("Connected to the push service."), 0u);  // the page's connect was answered once

    // A connect of the application's starts the delays from one second again.
    application->simulateBecomeActive();
    ASSERT_TRUE(runUntil([&] { return log.contains("Connected to the push service."); }));
    ::kill(client->channelProcess(), SIGKILL);
    // The activation's connect resets the backoff, so the next stop waits 1 s again.
    ASSERT_TRUE(runUntil([&] { return log.contains("; it starts again in 1 s"); }));
}

// What a broker that ignores the announced limit can do with one message: the channel's
// process goes, not the host's, and the next ordinary message still reaches the page.
TEST_F(PushBrokerTest, AnOversizedMessageStopsTheChannelNotTheHostAndTheNextOneArrives)
{
    // A broker that sends a packet larger than the announced limit.
    hln::test::HostileMqttBroker hostile;
    ASSERT_NE(hostile.port(), 0);
    writeSettings(hostile.port());
    client = makeClient();
    plat::PushClient::setShared(client);
    application->simulateLaunch();
    call("ready");
    // Up to 20 s, since the channel has to die, wait its 1 s and connect again.
    ASSERT_TRUE(runUntil([&] { return !notifications().empty(); }, std::chrono::seconds(20)))
        << testing::PrintToString(log.lines());
    // The message sent again on the next connection, once.
    ASSERT_EQ(messages().size(), 1u);
    // The message's number equals the hostile broker's connection count, so it arrived on the
    // latest connection.
    EXPECT_EQ(messages()[0].value("ordinary", 0), hostile.connections.load());
    EXPECT_EQ(log.count("the push channel stopped: a packet from the broker was larger than its memory limit; it "
                        "starts again in 1 s"),
              1u)
        << testing::PrintToString(log.lines());
    // The channel went before it had taken a tenth of the packet.
    EXPECT_LT(hostile.oversizedBytesSent.load(), hln::test::HostileMqttBroker::kOversizedLength / 10);
}

// A broker that refuses every client id: it answers each CONNECT with "Client Identifier
// not valid" (mosquitto cannot be configured to give that answer to a valid id).
class RefusingBroker {
public:
    // A single thread accepts, answers and closes each connection in turn. The 50 ms poll timeout
    // lets it notice m_stop even when no client connects.
    RefusingBroker()
    {
        m_socket = hln::test::bindLoopback(8);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd waiting{m_socket.fd, POLLIN, 0};
                if (::poll(&waiting, 1, 50) <= 0)
                    continue;
                const int client = ::accept(m_socket.fd, nullptr, nullptr);
                if (client < 0)
                    continue;
                char connect[512];
                // Only a read whose first byte matches the checked value is answered and counted;
                // anything else is closed without a reply.
                if (::recv(client, connect, sizeof connect, 0) > 0 && connect[0] == 0x10) {
                    const unsigned char connack[] = {0x20, 0x03, 0x00, 0x85, 0x00};  // MQTT 5, no properties
                    ::send(client, connack, sizeof connack, MSG_NOSIGNAL);
                    ++connects;
                }
                ::close(client);
            }
        });
    }
    // The thread is stopped and joined before the socket closes, so it never polls a closed
    // descriptor.
    ~RefusingBroker()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket.fd);
    }
    std::uint16_t port() const { return m_socket.port; }
    // Atomic, because it is incremented on the broker thread and read on the test thread.
    std::atomic<int> connects{0};

private:
    hln::test::BoundSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(PushBrokerTest, ARefusedTokenIsReplacedOnceAndTheNewOneReachesThePage)
{
    RefusingBroker refusing;
    writeSettings(refusing.port());
    client = makeClient();
    plat::PushClient::setShared(client);
    call("ready");
    application->simulateLaunch();
    // The token the broker refuses first.
    const std::optional<std::string> first = client->token();
    // Two refusals: one for the first token and one for the token made to replace it.
    ASSERT_TRUE(runUntil([&] { return log.count("Unable to connect to the push service. ") >= 2; }))
        << testing::PrintToString(log.lines());
    // After one timer tick, the connection count is sampled; it is compared after another tick, so
    // any retry would raise it.
    runUntil([] { return false; }, std::chrono::milliseconds(1500));  // a tick of the client's timer
    // One new token, stored and handed to the page; its refusal too is the end of it: no
    // more tokens, no more connections.
    const int connects = refusing.connects;
    runUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(refusing.connects, connects);
    EXPECT_EQ(log.count("refused the registration token; a new one was made"), 1u);
    EXPECT_TRUE(log.contains("Unable to connect to the push service. Client Identifier not valid"));
    const std::string token = *client->token();
    EXPECT_NE(token, first);
    // The new token is stored under kTokenKey and will be used on the next run.
    EXPECT_EQ(plat::UserDefaults::standard().string(plat::MqttPushClient::kTokenKey), token);
    const auto& scripts = host->engine().scripts();
    // Exactly one token-refresh script, carrying the new token as a script literal.
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(),
                         "PushBridge.onTokenRefreshReceived(" + HLNJSONWriter::scriptLiteral(HLNValue(token)) + ");"),
              1);
}

TEST_F(PushBrokerTest, MessagesSentWhileTheApplicationIsNotRunningAreNotDelivered)
{
    launchConnected();
    // The run ends without a goodbye, as a killed process would.
    plat::PushClient::setShared(nullptr);
    client.reset();
    // A short run of the loop before publishing, while no client is running.
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(broker.publish("/topics/all", R"({"sent":"while not running"})"));
    // The next run: the same token, the session started afresh.
    PushBridge::resetForTesting();
    plat::Application::setShared(nullptr);
    application = plat::Application::shared();
    delegate = std::make_shared<plat::ApplicationDelegate>();
    hooks = PushHooks::install(*delegate);
    application->setDelegate(delegate);
    // Baseline, so the wait below needs a connection made by this run.
    const std::size_t connected = log.count("Connected to the push service.");
    client = makeClient();
    plat::PushClient::setShared(client);
    application->simulateLaunch();
    call("ready");
    ASSERT_TRUE(runUntil([&] { return log.count("Connected to the push service.") > connected; }));
    // Two /topics/all subscriptions over the whole log: one per run.
    waitForSubscription("/topics/all", 2);
    publishThenSentinel("/topics/all", R"({"sent":"while running"})");
    // Only the message sent while running arrives; the one published between runs is not
    // delivered.
    EXPECT_EQ(messages(), std::vector<HLNValue> { HLNValue({ { "sent", "while running" } }) });
}

}  // namespace
