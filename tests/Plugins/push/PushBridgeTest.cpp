/*
 * Drives PushBridge, the page's push channel, and PushHooks, the application-delegate hooks,
 * against a scripted push client, a fake host and a simulated application, and checks what reaches
 * the page, the client and the log. The fixture clears both plugins' static state, installs the
 * scripted client as the shared one, builds a host, and puts the hooks on a fresh delegate before
 * handing that delegate to the application. Page actions go in as JSON batches and come back as
 * page callbacks, while deliveries are read by parsing evaluated scripts that start with one of
 * the two PushBridge call prefixes. Work moves between the background and main queues, so every
 * step is followed by settle, and the table-driven tests rebuild the whole fixture for each case.
 */
#include "Plugins/push/PushBridge.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNJSONSerializingPrivate.h"
#include "Plugins/push/PushHooks.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/PushClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/UserNotificationCenter.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::FakeHost;

// pageCalls matches these as prefixes and parses everything between the prefix and the closing
// ");" as one JSON value.
constexpr char kNotificationCall[] = "PushBridge.onNotificationReceived(";
constexpr char kTokenCall[] = "PushBridge.onTokenRefreshReceived(";

class PushTest : public ::testing::Test {
protected:
    // Static state is reset before anything new is made, and the scripted client becomes the
    // shared one before the host is built. The hooks are installed on the delegate before it is
    // set on the application, so launch and later application events go through them.
    void SetUp() override
    {
        PushBridge::resetForTesting();
        PushHooks::resetForTesting();
        client = std::make_shared<plat::ScriptedPushClient>();
        plat::PushClient::setShared(client);
        host = makeHost();
        application = plat::Application::shared();
        delegate = std::make_shared<plat::ApplicationDelegate>();
        hooks = PushHooks::install(*delegate);
        application->setDelegate(delegate);
    }
    // Clearing the static instance and the hooks keeps the next test, or the next case of a table,
    // from seeing the previous bridge.
    void TearDown() override
    {
        PushBridge::resetForTesting();
        PushHooks::resetForTesting();
    }

    static std::shared_ptr<FakeHost> makeHost()
    {
        auto made = FakeHost::create();
        made->factories().registerClass<PushBridge>(PushBridge::kClassName);
        made->mapService("PushBridge", PushBridge::kClassName);
        return made;
    }

    // Runs the background queue and the main queue until both are idle.
    static void settle()
    {
        // The loop runs ten fixed rounds rather than checking for idleness, so a chain of more
        // than ten hops between the two queues would be left unfinished.
        for (int i = 0; i < 10; ++i) {
            hln::test::manualBackground().runAll();
            plat::mainQueue().runUntilIdle();
        }
    }

    void launch()
    {
        // Launch handlers queue work, so settling here lets it finish before a test checks
        // registrations or sends ready.
        application->simulateLaunch();
        settle();
    }

    // Calls an action of the page's PushBridge and answers its one result.
    hln::test::FakePage::Callback call(FakeHost& on, const std::string& action, const std::string& arguments = "[]")
    {
        const std::size_t before = on.page().callbacks().size();
        // Builds one entry such as [["Push1","PushBridge","ready",[]]]. The callback id counts up
        // within each fixture so answers don't collide, and `arguments` must already be JSON array
        // text.
        on.deliverBatch(R"([["Push)" + std::to_string(++m_calls) + R"(","PushBridge",")" + action + "\"," + arguments
                        + "]]");
        settle();
        // Exactly one new callback is expected. The last callback is returned, or an empty
        // Callback when there are none, so a missing answer fails the checks instead of reading
        // past the list.
        EXPECT_EQ(on.page().callbacks().size(), before + 1) << action << " " << arguments;
        return on.page().callbacks().empty() ? hln::test::FakePage::Callback {} : on.page().callbacks().back();
    }
    hln::test::FakePage::Callback call(const std::string& action, const std::string& arguments = "[]")
    {
        return call(*host, action, arguments);
    }

    // The arguments of every evaluated call of `function`, read back as JSON.
    static std::vector<HLNValue> pageCalls(FakeHost& on, const std::string& function)
    {
        std::vector<HLNValue> values;
        for (const auto& script : on.engine().scripts()) {
            if (script.rfind(function, 0) != 0)
                continue;
            EXPECT_EQ(script.substr(script.size() - 2), ");") << script;
            // For PushBridge.onTokenRefreshReceived("tok"); the text between the prefix and the
            // last two characters is "tok", which parses as the string tok.
            auto value = HLNJSONSerializingPrivate::hln_JSONFragment(
                script.substr(function.size(), script.size() - function.size() - 2));
            EXPECT_TRUE(value.has_value()) << script;
            // A failed parse still adds a null entry, so the counts stay comparable while the
            // failure is reported above.
            values.push_back(value.value_or(HLNValue()));
        }
        return values;
    }
    std::vector<HLNValue> notifications() { return pageCalls(*host, kNotificationCall); }

    // A message that arrives while the application is in the background, shown and tapped.
    void tapMessage(const plat::Value& payload)
    {
        auto center = plat::UserNotificationCenter::shared();
        // The count taken before the message lets the check require exactly one new shown
        // notification; the tap then targets the newest one by its id. A failing ASSERT here only
        // leaves this helper.
        const std::size_t shown = center->shownNotifications().size();
        client->simulateMessage(payload);
        ASSERT_EQ(center->shownNotifications().size(), shown + 1);
        ASSERT_TRUE(center->simulateTap(center->shownNotifications().back().id));
    }

    std::shared_ptr<plat::ScriptedPushClient> client;
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<plat::Application> application;
    std::shared_ptr<plat::ApplicationDelegate> delegate;
    std::shared_ptr<PushHooks> hooks;

private:
    int m_calls = 0;
};

// Takes the payload by value and adds wasTapped true, the form a delivery from a tap is expected
// to have.
plat::Value tapped(plat::Value payload)
{
    payload["wasTapped"] = true;
    return payload;
}

TEST_F(PushTest, ATappedNotificationWaitsForTheReadyPageAndIsDeliveredOnce)
{
    // The cases show the rules: taps made in the background are held until the page sends ready, a
    // later tap replaces an earlier one, and after ready exactly one delivery happens, from
    // registerNotification or from an activation.
    const plat::Value first = { { "n", 1 } };
    const plat::Value second = { { "n", 2 }, { "notification", { { "title", "Hi" }, { "body", "There" } } } };
    struct Case {
        const char* name;
        std::vector<plat::Value> taps;
        bool registerBeforeReady;   // the page asks before it is ready: the slot stays
        bool activateBeforeReady;   // an activation with no instance: the slot stays
        bool deliverByActivation;   // after ready, an activation delivers instead of registerNotification
        plat::Value expected;
    };
    const Case cases[] = {
        { "cold start from a tap", { first }, false, true, false, tapped(first) },
        { "two taps before ready: the second", { first, second }, false, false, false, tapped(second) },
        { "registerNotification before ready", { first }, true, false, false, tapped(first) },
        { "activation after ready", { first }, false, false, true, tapped(first) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture has already run SetUp once. Tearing down, resetting the platform and setting
        // up again gives each case fresh singletons, queues and a new host.
        TearDown();
        hln::test::resetPlatform();
        SetUp();
        launch();
        application->simulateEnterBackground();
        for (const auto& payload : c.taps)
            tapMessage(payload);
        // Each tap raises the window once, so two taps give two raises.
        EXPECT_EQ(plat::UserNotificationCenter::shared()->windowRaises(), static_cast<int>(c.taps.size()));
        if (c.activateBeforeReady) {
            application->simulateBecomeActive();
            settle();
        }
        if (c.registerBeforeReady) {
            // registerNotification sent before ready still answers status 1 but delivers nothing.
            EXPECT_EQ(call("registerNotification").status, 1);
        }
        EXPECT_TRUE(notifications().empty());
        call("ready");
        if (c.deliverByActivation) {
            application->simulateBecomeActive();
            settle();
        } else {
            EXPECT_EQ(call("registerNotification").status, 1);
        }
        ASSERT_EQ(notifications().size(), 1u);
        EXPECT_EQ(notifications()[0], c.expected);
        // A second registerNotification and an activation after delivery are the two ways a second
        // delivery could happen.
        call("registerNotification");
        application->simulateBecomeActive();
        settle();
        EXPECT_EQ(notifications().size(), 1u);  // the slot was emptied
    }
}

TEST_F(PushTest, ActivationsTokenRefreshesAndBackgroundDriveTheChannel)
{
    struct Case {
        const char* name;
        std::optional<std::string> token;
        const char* event;  // "activation", "refresh", "background"
        std::vector<std::string> calls;
        std::vector<std::string> logs;
    };
    // The token is long enough that its shortened form in the log, the first six characters plus a
    // suffix, differs from the whole token.
    const std::string token = "abcdef0123456789";
    // With a token, an activation or a refresh reconnects (disconnect, then connect); without a
    // token nothing is called. Entering the background disconnects in both cases, but the
    // background state is set only with a token.
    const Case cases[] = {
        { "no token, activation", std::nullopt, "activation", {}, { "app become active" } },
        { "token, activation", token, "activation", { "disconnect", "connect" }, { "app become active" } },
        { "no token, refresh", std::nullopt, "refresh", {}, { "Registration token: (null)" } },
        { "token, refresh", token, "refresh", { "disconnect", "connect" }, { "Registration token: abcdef\xE2\x80\xA6" } },
        { "no token, background", std::nullopt, "background", { "disconnect" },
          { "app entered background", "Disconnected from the push service" } },
        { "token, background", token, "background", { "disconnect" },
          { "app entered background", "Set state background", "Disconnected from the push service" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        hln::test::resetPlatform();
        SetUp();
        client->setToken(c.token);
        launch();
        call("ready");
        // Completing a connect here and then clearing the calls means each case's expectations
        // list only what its own event causes.
        client->completeConnect();
        settle();
        client->clearCalls();
        plat::LogCapture log;
        const std::string event = c.event;
        if (event == "activation")
            application->simulateBecomeActive();
        else if (event == "refresh")
            client->simulateTokenRefresh();
        else
            application->simulateEnterBackground();
        settle();
        EXPECT_EQ(client->calls(), c.calls);
        std::vector<std::string> lines = log.lines();
        std::size_t at = 0;
        // The expected lines must appear in this order, with other lines allowed between them.
        // Because `at` only moves forward, a line logged before its predecessor counts as missing.
        for (const auto& expected : c.logs) {
            while (at < lines.size() && lines[at] != expected)
                ++at;
            EXPECT_LT(at, lines.size()) << "missing in order: " << expected;
        }
        EXPECT_FALSE(log.contains(token)) << "the whole token is never logged";
        // Only the cases that reconnected, a token with an activation or a refresh, go on to
        // complete the connection.
        if (c.calls.size() < 2)
            continue;
        // A successful connection subscribes to both topics; the refresh reached the page first.
        if (event == "refresh") {
            EXPECT_EQ(pageCalls(*host, kTokenCall), std::vector<HLNValue> { token });
        }
        ASSERT_TRUE(client->completeConnect());
        settle();
        EXPECT_EQ(client->calls(),
                  (std::vector<std::string> { "disconnect", "connect", "subscribe /topics/ios", "subscribe /topics/all" }));
        EXPECT_TRUE(log.contains("Connected to the push service."));
        // A failed one subscribes to nothing and is not retried.
        application->simulateBecomeActive();
        client->clearCalls();
        application->simulateBecomeActive();
        ASSERT_TRUE(client->completeConnect(plat::Error::fromCode(plat::PushError::Refused, "Connection refused")));
        settle();
        EXPECT_TRUE(log.contains("Unable to connect to the push service. Connection refused"));
        EXPECT_EQ(client->calls(), (std::vector<std::string> { "disconnect", "connect" }));
        EXPECT_EQ(client->pendingConnects(), 0u);
    }
}

TEST_F(PushTest, ForegroundNotificationsReachOnlyTheApplicationsPageOnTheMainThread)
{
    launch();
    call("ready");
    auto center = plat::UserNotificationCenter::shared();
    // kMessageIdKey carries the id m1, which the log is expected to report.
    const plat::Value payload = { { "text", "hello" }, { PushHooks::kMessageIdKey, "m1" } };
    plat::LogCapture log;
    client->simulateMessage(payload);
    settle();
    ASSERT_EQ(notifications().size(), 1u);
    EXPECT_EQ(notifications()[0], payload);  // as sent: no "wasTapped"
    // Presentation options of 0 and no shown notification mean a foreground message goes only to
    // the page.
    EXPECT_EQ(center->lastPresentationOptions(), 0u);
    EXPECT_TRUE(center->shownNotifications().empty());
    EXPECT_TRUE(log.contains("Message ID 1: m1"));

    // Inactive is the foreground too.
    application->simulateResignActive();
    client->simulateMessage(payload);
    settle();
    EXPECT_EQ(notifications().size(), 2u);

    // Callbacks made on another thread are carried to the main thread (FakeEngine fails
    // the test for an evaluation elsewhere).
    std::thread worker([&] {
        center->deliverRemoteNotification(payload);
        hooks->willPresentNotification(*center, payload, [](unsigned) {});
        PushBridge::pushBridge()->notifyOfMessage(R"({"from":"worker"})");
        PushBridge::pushBridge()->notifyOfTokenRefresh("worker-token");
    });
    worker.join();
    settle();
    EXPECT_EQ(notifications().size(), 5u);
    EXPECT_EQ(pageCalls(*host, kTokenCall), std::vector<HLNValue> { "worker-token" });

    // A page of another origin gets nothing.
    host->engine().applicationPage = false;
    const std::size_t scripts = host->engine().scripts().size();
    client->simulateMessage(payload);
    settle();
    EXPECT_EQ(host->engine().scripts().size(), scripts);
    EXPECT_TRUE(log.contains("PushBridge: push data not delivered: the page shown is not the application's"));
}

TEST_F(PushTest, APageOfAnotherOriginLeavesTheTappedNotificationKept)
{
    launch();
    application->simulateEnterBackground();
    // The tap is held until ready. The other origin's registerNotification and the activation must
    // both leave it held, and the application page's registerNotification afterwards delivers it
    // with wasTapped true.
    tapMessage({ { "k", "v" } });
    call("ready");
    host->engine().applicationPage = false;
    host->deliverBatch(R"([["Other1","PushBridge","registerNotification",[]]])");  // its answer is dropped too
    settle();
    application->simulateBecomeActive();
    settle();
    EXPECT_TRUE(notifications().empty());
    host->engine().applicationPage = true;
    call("registerNotification");
    EXPECT_EQ(notifications(), std::vector<HLNValue> { tapped({ { "k", "v" } }) });
}

TEST_F(PushTest, TokensAndPayloadsArriveAsDataInOneWellFormedCall)
{
    launch();
    call("ready");
    // Quotes, a backslash, an embedded byte sequence, text shaped to close a quoted literal and
    // call a function, and no token at all. Each must come back as the same JSON value, or null
    // for none, in exactly one call.
    const std::optional<std::string> tokens[] = {
        "it's", "back\\slash", "line\xE2\x80\xA8separator", "');evil();//", std::nullopt,
    };
    for (const auto& token : tokens) {
        SCOPED_TRACE(token.value_or("(none)"));
        const std::size_t before = pageCalls(*host, kTokenCall).size();
        client->setToken(token);
        client->simulateTokenRefresh();
        settle();
        auto calls = pageCalls(*host, kTokenCall);
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back(), token ? HLNValue(*token) : HLNValue());
        // The newest evaluated script must contain neither a raw newline nor the raw bytes of the
        // third token; since the parsed value still equals the token, they appear only escaped
        // inside the JSON.
        EXPECT_EQ(host->engine().scripts().back().find('\n'), std::string::npos);
        EXPECT_EQ(host->engine().scripts().back().find("\xE2\x80\xA8"), std::string::npos);
    }
    // Payload strings must also survive as data: parsed back, each equals what was sent, and the
    // byte sequence in the last payload never appears raw in the script.
    const plat::Value payloads[] = {
        { { "a", "');evil();//" } },
        { { "q", "\"double\" and 'single'" } },
        { { "html", "</script><script>evil()</script>" } },
        { { "p", "para\xE2\x80\xA9graph" } },
    };
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload.dump());
        const std::size_t before = notifications().size();
        client->simulateMessage(payload);
        settle();
        ASSERT_EQ(notifications().size(), before + 1);
        EXPECT_EQ(notifications().back(), payload);
        EXPECT_EQ(host->engine().scripts().back().find("\xE2\x80\xA9"), std::string::npos);
    }
}

TEST_F(PushTest, ActionsAnswerAsThePageExpects)
{
    launch();
    client->clearCalls();
    // getToken: null, then the token.
    EXPECT_EQ(call("getToken").message, HLNValue());
    client->setToken("tok123");
    EXPECT_EQ(call("getToken").message, HLNValue("tok123"));

    struct Case {
        const char* action;
        const char* arguments;
        HLNValue answer;
        const char* request;  // what reaches the client, or none
    };
    // The first three names are sent on to the client. Names holding '/', '#', '+', a NUL or
    // non-ASCII letters, and the empty name, still answer status 1 with the name echoed back but
    // send nothing. A missing or non-string argument answers null.
    const Case cases[] = {
        { "subscribeToTopic", R"(["news"])", "news", "subscribe /topics/news" },
        { "unsubscribeFromTopic", R"(["news"])", "news", "unsubscribe /topics/news" },
        { "subscribeToTopic", R"(["a-b_c.d~e%20"])", "a-b_c.d~e%20", "subscribe /topics/a-b_c.d~e%20" },
        { "subscribeToTopic", R"(["a/#"])", "a/#", nullptr },
        { "subscribeToTopic", R"(["+"])", "+", nullptr },
        { "subscribeToTopic", R"(["/"])", "/", nullptr },
        { "subscribeToTopic", R"([""])", "", nullptr },
        { "unsubscribeFromTopic", R"(["a\u0000b"])", std::string("a\0b", 3), nullptr },
        { "subscribeToTopic", R"(["ünïcode"])", "ünïcode", nullptr },
        { "subscribeToTopic", R"([])", HLNValue(), nullptr },
        { "unsubscribeFromTopic", R"([42])", HLNValue(), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.arguments);
        client->clearCalls();
        auto answer = call(c.action, c.arguments);
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.message, c.answer);
        if (c.request) {
            EXPECT_EQ(client->calls(), std::vector<std::string> { c.request });
            EXPECT_EQ(client->requestsFromMainThread(), std::vector<bool> { false });  // asked on the background queue
        } else {
            EXPECT_TRUE(client->calls().empty());
        }
    }
    // A 257-byte name is refused, 256 bytes are not.
    client->clearCalls();
    // After the 257-byte name is refused the list is still empty, so the single call that follows
    // comes from the 256-byte name.
    call("subscribeToTopic", "[\"" + std::string(257, 'x') + "\"]");
    EXPECT_TRUE(client->calls().empty());
    call("subscribeToTopic", "[\"" + std::string(256, 'x') + "\"]");
    EXPECT_EQ(client->calls().size(), 1u);

    // ready answers from the background queue and makes its plugin the instance; another
    // host's ready replaces it.
    EXPECT_EQ(PushBridge::pushBridge(), nullptr);
    // After only the main queue runs, the instance is set but the answer has not come yet; the
    // extra callback appears once settle also runs the background queue.
    host->deliverBatch(R"([["R1","PushBridge","ready",[]]])");
    plat::mainQueue().runUntilIdle();
    EXPECT_NE(PushBridge::pushBridge(), nullptr);
    const std::size_t answered = host->page().callbacks().size();
    settle();
    EXPECT_EQ(host->page().callbacks().size(), answered + 1);
    auto first = PushBridge::pushBridge();
    auto other = makeHost();
    call(*other, "ready");
    EXPECT_NE(PushBridge::pushBridge(), first);

    // registerNotification answers on the main thread, without the background queue.
    const std::size_t before = host->page().callbacks().size();
    host->deliverBatch(R"([["Reg1","PushBridge","registerNotification",[]]])");
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(hln::test::manualBackground().pending(), 0u);
    EXPECT_EQ(host->page().callbacks().size(), before + 1);
}

TEST_F(PushTest, TheSystemVersionPicksTheNotificationRoads)
{
    struct Case {
        const char* version;
        plat::ApplicationState state;
        bool delivered;      // the page gets the message at once
        bool shown;          // a desktop notification is shown
        HLNValue wasTapped;  // the delivered payload's flag (null: absent)
    };
    // In both versions, active and inactive states deliver to the page, and background shows a
    // notification instead. Only on 9.3 does a direct delivery carry wasTapped false; 12.0 leaves
    // the flag out.
    const Case cases[] = {
        { "12.0", plat::ApplicationState::Active, true, false, HLNValue() },
        { "12.0", plat::ApplicationState::Inactive, true, false, HLNValue() },
        { "12.0", plat::ApplicationState::Background, false, true, HLNValue() },
        { "9.3", plat::ApplicationState::Active, true, false, false },
        { "9.3", plat::ApplicationState::Inactive, true, false, false },
        { "9.3", plat::ApplicationState::Background, false, true, HLNValue() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " state " + std::to_string(static_cast<int>(c.state)));
        TearDown();
        hln::test::resetPlatform();
        SetUp();
        plat::Device::current().setPlatformVersion(c.version);
        launch();
        // Only 9.3 counts as old. It registers user notification settings with the value 7 and
        // sets no notification-center or remote-message delegate, while 12.0 asks the center for
        // authorization with 7 and sets both. Either way remote notifications are registered once
        // and the client is configured once.
        const bool old = std::string(c.version) == "9.3";
        auto center = plat::UserNotificationCenter::shared();
        EXPECT_EQ(application->userNotificationSettings(), old ? std::vector<unsigned> { 7 } : std::vector<unsigned> {});
        EXPECT_EQ(center->authorizationRequests(), old ? std::vector<unsigned> {} : std::vector<unsigned> { 7 });
        EXPECT_EQ(center->delegate() != nullptr, !old);
        EXPECT_EQ(client->remoteMessageDelegate() != nullptr, !old);
        EXPECT_EQ(application->remoteNotificationRegistrations(), 1);
        EXPECT_EQ(client->count("configure"), 1u);
        call("ready");
        if (c.state == plat::ApplicationState::Inactive)
            application->simulateResignActive();
        if (c.state == plat::ApplicationState::Background)
            application->simulateEnterBackground();
        const plat::Value payload = { { "m", 1 } };
        client->simulateMessage(payload);
        settle();
        auto got = notifications();
        ASSERT_EQ(got.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            // A payload without the key compares as null, which is how the 12.0 rows expect an
            // absent flag.
            EXPECT_EQ(got[0].contains("wasTapped") ? got[0]["wasTapped"] : HLNValue(), c.wasTapped);
        }
        ASSERT_EQ(center->shownNotifications().size(), c.shown ? 1u : 0u);
        // The fetch handler completes with "no data" on every version and state.
        std::optional<plat::RemoteNotificationHandler::FetchResult> fetched;
        hooks->didReceiveRemoteNotificationFetch(*application, payload, [&](auto result) { fetched = result; });
        EXPECT_EQ(fetched, plat::RemoteNotificationHandler::FetchResult::NoData);
        // The older handler keeps a notification only below 10.0 and not while active.
        hooks->didReceiveRemoteNotification(*application, payload);
        // Traced through the table, only the 9.3 Inactive and 9.3 Background rows keep a push; 9.3
        // Active and all 12.0 rows leave getLastPush empty.
        const bool kept = old && c.state != plat::ApplicationState::Active;
        EXPECT_EQ(PushHooks::getLastPush().has_value(), kept);
    }
}

TEST_F(PushTest, LogsShortenTheTokenAndAbbreviatePayloads)
{
    // This is a 32-character token, so the log may show only its first six characters, 012345,
    // followed by a suffix.
    client->setToken("0123456789abcdef0123456789abcdef");
    plat::LogCapture log;
    launch();
    call("ready");
    client->simulateTokenRefresh();
    settle();
    // The 500-character secret is sent as a tapped payload. Its first 100 characters must not
    // appear in the log, while the lines about saving and delivering it still do.
    const std::string secret(500, 's');
    application->simulateEnterBackground();
    tapMessage({ { "secret", secret } });
    application->simulateBecomeActive();
    settle();
    EXPECT_TRUE(log.contains("Registration token: 012345\xE2\x80\xA6"));
    EXPECT_FALSE(log.contains("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(log.contains(secret.substr(0, 100)));
    EXPECT_TRUE(log.contains("APP WAS CLOSED DURING PUSH RECEPTION Saved data: "));
    EXPECT_TRUE(log.contains("New method with push callback: "));
    EXPECT_TRUE(log.contains("stringByEvaluatingJavaScriptFromString PushBridge.onNotificationReceived("));
    // These launch, ready, activation and background lines are checked for presence only, not for
    // order.
    for (const char* line : { "DidFinishLaunchingWithOptions", "Hollin view ready", "app become active",
                              "Set state foreground", "app entered background", "Disconnected from the push service" })
        EXPECT_TRUE(log.contains(line)) << line;
}

}  // namespace
