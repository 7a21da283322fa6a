/*
 * Checks the open-URL plugin by posting notifications to the default center and reading the
 * scripts the fake engine records. A URL notification is held on the plugin until the first
 * page-load notification, and after that each URL becomes an evaluated script at once; the step
 * tables trace both paths. handedOver splits each script at its fixed prefix and suffix, rejects
 * raw line breaks in the middle, and parses that middle as JSON, so the URL is compared exactly as
 * the page would receive it. Further cases feed URLs meant to break out of the string literal, and
 * payloads that are not URLs, which must be logged and dropped.
 */
#include "HollinLib/Plugins/HLNHandleOpenURL/HLNHandleOpenURL.h"

#include <optional>

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "platform/foundation/Log.h"
#include "tests/support/FakeHost.h"

namespace {

using hln::test::FakeEngine;
using hln::test::FakeHost;

// The fixed text around the literal: the call waits for the page's deviceready event and runs only
// if the page defines handleOpenURL.
const std::string kPrefix =
    "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { handleOpenURL(";
const std::string kSuffix = ");}});";

std::shared_ptr<HLNHandleOpenURL> createPlugin(FakeHost& host)
{
    host.factories().registerClass<HLNHandleOpenURL>("HLNHandleOpenURL");
    host.mapService("HandleOpenURL", "HLNHandleOpenURL");
    return std::dynamic_pointer_cast<HLNHandleOpenURL>(host.getCommandInstance("HandleOpenURL"));
}

// A text that fails to parse fails the current test; the fallback only gives the helper something
// to return.
plat::Url url(const std::string& text)
{
    auto parsed = plat::Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*plat::Url::parse("invalid:"));
}

void openURL(const plat::Url& url)
{
    // The URL travels as the notification's payload, with no sender.
    plat::NotificationCenter::defaultCenter().post(HLNPluginHandleOpenURLNotification, nullptr, url);
}

void pageDidLoad(FakeHost& host)
{
    // The engine's web view is the sender, as when the page itself finishes loading.
    plat::NotificationCenter::defaultCenter().post(HLNPageDidLoadNotification, host.engine().engineWebView().get());
}

// The argument the page's handleOpenURL receives: the JSON literal between the
// script's fixed head and tail, read back.
std::string handedOver(const std::string& script)
{
    EXPECT_EQ(script.substr(0, kPrefix.size()), kPrefix);
    EXPECT_GE(script.size(), kPrefix.size() + kSuffix.size());
    EXPECT_EQ(script.substr(script.size() - kSuffix.size()), kSuffix);
    const std::string literal = script.substr(kPrefix.size(), script.size() - kPrefix.size() - kSuffix.size());
    // Nothing that ends a script line may stand raw in the literal.
    EXPECT_EQ(literal.find('\n'), std::string::npos);
    // The two byte sequences are the line separators named in the test's own comments; they may
    // only appear escaped.
    EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
    // If the literal is not valid JSON, the value is not a string and the expectation below prints
    // the literal.
    HLNValue value = HLNValue::parse(literal, nullptr, false);
    EXPECT_TRUE(value.is_string()) << literal;
    return value.is_string() ? value.get<std::string>() : std::string();
}

TEST(HLNHandleOpenURLTest, KeepsTheLatestURLUntilTheFirstPageLoadThenDeliversAtOnce)
{
    struct Case {
        const char* name;
        const char* steps;  // 'a', 'b': a URL opened; 'L': page did load ('l': without a sender)
        std::vector<std::string> delivered;
        std::optional<std::string> waiting;
    };
    const Case cases[] = {
        { "before load nothing is delivered", "ab", {}, "app://b" },
        { "the second of two URLs before load wins", "abL", { "app://b" }, std::nullopt },
        { "after load at once", "La", { "app://a" }, std::nullopt },
        { "a second load delivers nothing again", "LLa", { "app://a" }, std::nullopt },
        { "waiting URL, then one after load", "aLLb", { "app://a", "app://b" }, std::nullopt },
        { "every URL after load", "lab", { "app://a", "app://b" }, std::nullopt },
    };
    for (const auto& c : cases) {
        // With an asynchronous engine, the per-step scan below confirms that each script is still
        // recorded during the very step that caused it.
        auto host = FakeHost::create(FakeEngine::Mode::Asynchronous);
        auto plugin = createPlugin(*host);
        ASSERT_TRUE(plugin);
        std::size_t scriptsBefore = host->engine().scripts().size();
        std::vector<std::string> delivered;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'L': pageDidLoad(*host); break;
            case 'l': plat::NotificationCenter::defaultCenter().post(HLNPageDidLoadNotification); break;
            default: openURL(url(std::string("app://") + *step));
            }
            // Delivery is the evaluation itself, not a later pass.
            for (std::size_t i = scriptsBefore; i < host->engine().scripts().size(); ++i)
                delivered.push_back(handedOver(host->engine().scripts()[i]));
            // Moving the mark attributes each script to exactly one step.
            scriptsBefore = host->engine().scripts().size();
        }
        EXPECT_EQ(delivered, c.delivered) << c.name;
        // The held URL is compared as text, or as nullopt when nothing is waiting.
        EXPECT_EQ(plugin->url() ? std::optional(plugin->url()->absoluteString()) : std::nullopt, c.waiting) << c.name;
    }
}

TEST(HLNHandleOpenURLTest, TheScriptCallsHandleOpenURLWhenThePageIsReady)
{
    auto host = FakeHost::create();
    auto plugin = createPlugin(*host);
    pageDidLoad(*host);
    // ?, &, % and # pass through untouched; the only characters added around the URL are the JSON
    // double quotes.
    openURL(url("myapp://open/path?x=1&y=%20#top"));
    ASSERT_EQ(host->engine().scripts().size(), 1u);
    EXPECT_EQ(host->engine().scripts()[0],
              "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
              "handleOpenURL(\"myapp://open/path?x=1&y=%20#top\");}});");
}

TEST(HLNHandleOpenURLTest, TheURLCannotBreakOutOfItsStringLiteral)
{
    struct Case {
        std::string text;
        bool parses;  // line separators never get past the URL parser; if they ever do, they must stay inside
    };
    // The inputs carry a closing quote, an escaped quote, a backslash, a backtick template, and a
    // closing script tag, each of which would break a naively built literal.
    const Case cases[] = {
        { R"(app://x");alert(1);//)", true },
        { R"(app://x\");alert(1);//)", true },
        { R"(app://h/"'\\`${x}</script>)", true },
        { "app://x\xE2\x80\xA8" "alert(1)//\xE2\x80\xA9", false },
    };
    for (const auto& c : cases) {
        auto parsed = plat::Url::parse(c.text);
        // The fourth case may be refused by the URL parser; then nothing can be delivered, so it
        // is skipped.
        if (!c.parses && !parsed)
            continue;
        ASSERT_TRUE(parsed) << c.text;
        // The round trip must be exact, or the check after delivery would test the parser rather
        // than the escaping.
        ASSERT_EQ(parsed->absoluteString(), c.text);
        auto host = FakeHost::create();
        createPlugin(*host);
        openURL(*parsed);
        // The URL is opened before the load here, so it is delivered through the held-URL path.
        pageDidLoad(*host);
        ASSERT_EQ(host->engine().scripts().size(), 1u) << c.text;
        EXPECT_EQ(handedOver(host->engine().scripts()[0]), c.text);
    }
    // Line terminators stay inside the literal too, whatever the URL parser lets through.
    const std::string terminators = "app://a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\nd\re\");//";
    // openURLScript is called directly, so CR, LF and the separator sequences reach the escaping
    // even where the URL parser would reject them.
    EXPECT_EQ(handedOver(HLNHandleOpenURL::openURLScript(terminators)), terminators);
}

TEST(HLNHandleOpenURLTest, AnObjectThatIsNotAURLIsLoggedAndIgnored)
{
    auto host = FakeHost::create();
    auto plugin = createPlugin(*host);
    // This URL is held first, so the test can show that the bad notifications below leave it in
    // place.
    openURL(url("app://kept"));
    plat::LogCapture capture;
    // A string payload and a notification with no payload should each log "not a URL" once.
    plat::NotificationCenter::defaultCenter().post(HLNPluginHandleOpenURLNotification, nullptr,
                                                   std::string("app://text"));
    plat::NotificationCenter::defaultCenter().post(HLNPluginHandleOpenURLNotification);
    EXPECT_EQ(capture.count("not a URL"), 2u);
    pageDidLoad(*host);
    ASSERT_EQ(host->engine().scripts().size(), 1u);
    EXPECT_EQ(handedOver(host->engine().scripts()[0]), "app://kept");
}

}  // namespace
