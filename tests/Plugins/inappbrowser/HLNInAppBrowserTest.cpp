/*
 * Drives the in-app browser plugin end to end through a host fixture, a fake web view factory and
 * the shared platform singletons. The Browser helper registers the plugin, starts the host, hands
 * back the host's user-agent lock and loads the app page. Tests then send plugin actions with
 * callback ids and, after draining the main queue, read back what the page received under each id.
 * Fake web view calls play page loads, failures, navigations and script answers. Cases that loop
 * call resetPlatform before building a fresh Browser, because the cookie store, application, web
 * view factory and user-agent lock are process-wide and would otherwise carry over between cases.
 */
#include "Plugins/inappbrowser/HLNInAppBrowser.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/web/CookieStore.h"
#include "platform/web/FakeWebViewFactory.h"
#include "platform/web/WebSession.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::HostViewControllerFixture;
using Callback = hln::test::FakePage::Callback;

constexpr const char* kAppPage = "http://localhost:8080/index.html";
constexpr const char* kRemote = "https://example.org/page.html";

// The plugin on a host whose page is kAppPage; the host's start-up lock handed back, so
// that the browser's first load goes at once unless a test holds the lock.
class Browser {
public:
    explicit Browser(const std::string& moreConfig = {})
    {
        // The class is registered under its name before the config that names it is written and
        // before the host starts.
        fixture.factories().registerClass<HLNInAppBrowser>(HLNInAppBrowser::kClassName);
        // moreConfig is appended after the feature entry; the user-agent test uses it to add
        // preferences.
        fixture.writeConfig(HostViewControllerFixture::feature("InAppBrowser", HLNInAppBrowser::kClassName, false)
                            + moreConfig);
        fixture.start();
        // Without this release the browser's first load would wait on the lock, which the
        // first-load test holds on purpose.
        HLNUserAgentUtil::releaseLock(fixture.host().userAgentLockToken());
        fixture.engine().loadRequest(plat::UrlRequest(*plat::Url::parse(kAppPage)));
    }

    // The id is optional so that tests can also send commands that carry no callback id.
    void call(const std::string& action, HLNValue arguments = HLNValue::array(),
              std::optional<std::string> id = std::nullopt)
    {
        fixture.call("InAppBrowser", action, std::move(arguments), std::move(id));
    }
    // The arguments go as url, target, options. Most tests read events from the default id,
    // InAppBrowser1.
    void open(const std::string& url, const std::string& target = "_blank", const std::string& options = {},
              const std::string& id = "InAppBrowser1")
    {
        call("open", HLNValue::array({url, target, options}), id);
    }
    std::shared_ptr<HLNInAppBrowser> plugin() { return fixture.plugin<HLNInAppBrowser>("InAppBrowser"); }
    std::shared_ptr<HLNInAppBrowserViewController> screen() { return plugin()->inAppBrowserViewController(); }
    std::shared_ptr<plat::FakeWebView> view()
    {
        // The result is null when the shared factory is not the fake one. The bad-URL test also
        // expects null when no open succeeded.
        auto factory = std::dynamic_pointer_cast<plat::FakeWebViewFactory>(plat::WebViewFactory::shared());
        return factory ? factory->lastCreated() : nullptr;
    }
    std::vector<Callback> results(const std::string& id)
    {
        // Callbacks reach the page only when the main queue runs, so it is drained first. The
        // results stay in delivery order, which tests index into.
        plat::mainQueue().runUntilIdle();
        std::vector<Callback> found;
        for (const auto& callback : fixture.engine().page().callbacks()) {
            if (callback.callbackId == id)
                found.push_back(callback);
        }
        return found;
    }
    std::vector<std::string> eventTypes(const std::string& id)
    {
        std::vector<std::string> types;
        for (const auto& callback : results(id)) {
            // Plain results, such as the OK that answers open, carry no object and are skipped, so
            // the list holds event types only.
            if (callback.message.is_object())
                types.push_back(callback.message.value("type", ""));
        }
        return types;
    }
    // A page load of the browser's view, played as WebKit reports it.
    void pageLoads(const std::string& url)
    {
        view()->simulateLoadStarted(url);
        view()->simulateLoadCommitted();
        view()->simulateLoadFinished();
        // The drain delivers the loadstart and loadstop events to the page before the caller
        // inspects them.
        plat::mainQueue().runUntilIdle();
    }
    std::vector<std::string> loadedUrls()
    {
        std::vector<std::string> urls;
        // These are the URLs the view was asked to load, in the order they were asked for.
        for (const auto& load : view()->loads())
            urls.push_back(load.url);
        return urls;
    }

    HostViewControllerFixture fixture;
};

// --- open ---

TEST(HLNInAppBrowserTest, TargetsDecideWhereTheUrlGoes)
{
    // The resolved value is where the URL should arrive: the host engine's URL, the string
    // recorded by the system route, or the browser view's single load.
    enum class Where { Engine, System, Browser };
    const struct {
        const char* url;
        const char* target;
        Where where;
        const char* resolved;
    } cases[] = {
        {"other.html", "_self", Where::Engine, "http://localhost:8080/other.html"},
        {"mailto:a@example.org", "_system", Where::System, "mailto:a@example.org"},
        {kRemote, "_blank", Where::Browser, kRemote},
        {kRemote, "_SELF", Where::Browser, kRemote},
        {kRemote, "aName", Where::Browser, kRemote},
        {"https://itunes.apple.com/app/x", "_self", Where::System, "https://itunes.apple.com/app/x"},
        {"https://itunes.apple.com/app/x", "_blank", Where::System, "https://itunes.apple.com/app/x"},
        {"sub/page.html?q=1", "_blank", Where::Browser, "http://localhost:8080/sub/page.html?q=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.target);
        // Each case starts from a clean platform so that openers, observers and earlier screens
        // cannot leak in.
        hln::test::resetPlatform();
        Browser browser;
        std::vector<std::string> order;
        // The observer and the opener append to one list, so the test can check that the
        // notification comes before the application is asked to open.
        auto token = plat::NotificationCenter::defaultCenter().addObserver(
            HLNPluginHandleOpenURLNotification, nullptr, [&](const plat::Notification& notification) {
                const auto* url = std::any_cast<plat::Url>(&notification.object);
                order.push_back("notification " + (url ? url->absoluteString() : std::string("?")));
            });
        plat::Application::shared()->setURLOpener([&](const plat::Url& url) {
            order.push_back("open " + url.absoluteString());
            return true;
        });
        // A relative _self URL resolves against kAppPage into the engine, and _system goes to the
        // notification and then to the opener. The target is matched with its case, so "_SELF" and
        // any name open the browser. The store-host URL goes to the system even for _self or
        // _blank.
        browser.open(c.url, c.target);
        const auto results = browser.results("InAppBrowser1");
        // Every route answers once with status 1 and keepCallback set, which keeps the id open for
        // later events.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].status, 1);
        EXPECT_EQ(results[0].keepCallback, 1);
        switch (c.where) {
        case Where::Engine:
            EXPECT_EQ(browser.fixture.engine().URL()->absoluteString(), c.resolved);
            EXPECT_TRUE(order.empty());
            EXPECT_EQ(browser.screen(), nullptr);
            break;
        case Where::System:
            EXPECT_EQ(order, (std::vector<std::string>{std::string("notification ") + c.resolved,
                                                       std::string("open ") + c.resolved}));
            EXPECT_EQ(browser.screen(), nullptr);
            break;
        case Where::Browser:
            EXPECT_TRUE(order.empty());
            ASSERT_NE(browser.screen(), nullptr);
            EXPECT_EQ(browser.loadedUrls(), std::vector<std::string>{c.resolved});
            // Opening the browser leaves the host engine on the app page.
            EXPECT_EQ(browser.fixture.engine().URL()->absoluteString(), kAppPage);
            break;
        }
    }
}

// A missing, null or non-string url reports the argument-count message, and an unparsable one
// reports invalid URL. Each answers status 9 with the callback kept, and neither a screen nor a
// web view is created.
TEST(HLNInAppBrowserTest, BadUrlArgumentsAnswerErrorAndOpenNothing)
{
    const struct {
        HLNValue arguments;
        const char* message;
    } cases[] = {
        {HLNValue::array(), "incorrect number of arguments"},
        {HLNValue::array({nullptr, "_blank"}), "incorrect number of arguments"},
        {HLNValue::array({42, "_blank"}), "incorrect number of arguments"},
        {HLNValue::array({"http://[bad", "_blank"}), "invalid URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        hln::test::resetPlatform();
        Browser browser;
        browser.call("open", c.arguments, "InAppBrowser1");
        const auto results = browser.results("InAppBrowser1");
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].status, 9);
        EXPECT_EQ(results[0].message, c.message);
        EXPECT_EQ(results[0].keepCallback, 1);
        EXPECT_EQ(browser.screen(), nullptr);
        EXPECT_EQ(browser.view(), nullptr);
    }
}

// --- events ---

TEST(HLNInAppBrowserTest, EventStreamGoesToTheLatestOpen)
{
    // Result 0 is the open's OK. A server redirect adds a second loadstart carrying the new URL,
    // and loadstop reports the redirected URL, not the first.
    Browser browser;
    browser.open(kRemote);
    auto view = browser.view();
    ASSERT_NE(view, nullptr);
    view->simulateLoadStarted(kRemote);
    view->simulateServerRedirect("https://example.org/moved.html");
    view->simulateLoadCommitted();
    view->simulateLoadFinished();
    plat::mainQueue().runUntilIdle();
    view->simulateLoadStarted("https://nowhere.example/");
    // The failure arrives as loaderror, with the resolver error mapped to -1003 and its message
    // passed on. It has status 9 but keeps the callback, so the id still hears later events.
    view->simulateLoadFailed({"g-resolver-error-quark", 0, "Host not found", "https://nowhere.example/"});

    auto results = browser.results("InAppBrowser1");
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[1].message, (HLNValue{{"type", "loadstart"}, {"url", kRemote}}));
    EXPECT_EQ(results[2].message, (HLNValue{{"type", "loadstart"}, {"url", "https://example.org/moved.html"}}));
    EXPECT_EQ(results[3].message, (HLNValue{{"type", "loadstop"}, {"url", "https://example.org/moved.html"}}));
    EXPECT_EQ(results[4].message, (HLNValue{{"type", "loadstart"}, {"url", "https://nowhere.example/"}}));
    EXPECT_EQ(results[5].message, (HLNValue{{"type", "loaderror"},
                                            {"url", "https://nowhere.example/"},
                                            {"code", -1003},
                                            {"message", "Host not found"}}));
    EXPECT_EQ(results[5].status, 9);
    EXPECT_EQ(results[5].keepCallback, 1);

    // A second open takes every later event; the first id hears nothing more.
    browser.open("https://example.org/two.html", "_blank", "", "InAppBrowser2");
    // The second open reuses the same web view rather than creating another.
    EXPECT_EQ(browser.view(), view);
    browser.pageLoads("https://example.org/two.html");
    // Close sends exit to the latest id as its final result, with keepCallback cleared, and drops
    // the screen.
    browser.call("close");
    EXPECT_EQ(browser.results("InAppBrowser1").size(), 6u);
    EXPECT_EQ(browser.eventTypes("InAppBrowser2"), (std::vector<std::string>{"loadstart", "loadstop", "exit"}));
    const auto exit = browser.results("InAppBrowser2").back();
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.keepCallback, 0);
    EXPECT_EQ(browser.screen(), nullptr);
}

TEST(HLNInAppBrowserTest, PagesThatMoveThemselvesAreNamedByTheirOwnUrls)
{
    // WebKit names a load the page started (a link, a location it set) only at its
    // commit, or in its failure; each top-level load is announced with its own URL.
    Browser browser;
    browser.open(kRemote);
    auto view = browser.view();
    browser.pageLoads(kRemote);
    // Each loadstart here must come from the commit, and the return to kRemote must be named
    // afresh rather than by reusing an earlier load's URL.
    view->simulatePageLoadStarted("https://example.org/second.html");
    view->simulateLoadCommitted();
    view->simulateLoadFinished();
    plat::mainQueue().runUntilIdle();
    view->simulatePageLoadStarted(kRemote);  // back to the first, by the page's own link
    view->simulateLoadCommitted();
    view->simulateLoadFinished();
    plat::mainQueue().runUntilIdle();
    view->simulatePageLoadStarted("https://nowhere.example/");
    view->simulateLoadFailed({"g-resolver-error-quark", 0, "Host not found", "https://nowhere.example/"});

    std::vector<std::string> seen;
    for (const auto& result : browser.results("InAppBrowser1")) {
        if (result.message.is_object())
            seen.push_back(result.message.value("type", "") + " " + result.message.value("url", ""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        std::string("loadstart ") + kRemote, std::string("loadstop ") + kRemote,
                        "loadstart https://example.org/second.html", "loadstop https://example.org/second.html",
                        std::string("loadstart ") + kRemote, std::string("loadstop ") + kRemote,
                        "loadstart https://nowhere.example/", "loaderror https://nowhere.example/"}));
}

TEST(HLNInAppBrowserTest, SystemAndSelfOpensTakeTheOpenBrowsersEvents)
{
    // While a browser is open, an open with either of these targets moves the event stream to its
    // own id. InAppBrowser1 hears nothing afterward, and the browser's later loads and exit go to
    // InAppBrowser2.
    for (const char* target : {"_system", "_self"}) {
        SCOPED_TRACE(target);
        hln::test::resetPlatform();
        Browser browser;
        browser.open(kRemote);
        // The _self URL is relative, so it goes to the host engine and not into the browser.
        browser.open(std::string(target) == "_system" ? "mailto:a@example.org" : "other.html#moved", target, "",
                     "InAppBrowser2");
        browser.pageLoads("https://example.org/two.html");
        browser.call("close");
        EXPECT_EQ(browser.eventTypes("InAppBrowser1"), std::vector<std::string>{});
        EXPECT_EQ(browser.eventTypes("InAppBrowser2"), (std::vector<std::string>{"loadstart", "loadstop", "exit"}));
    }
}

TEST(HLNInAppBrowserTest, LoadErrorsMapToCodes)
{
    // The code comes from the error's domain and number. Cancellation and timeout are built by
    // their own helpers, a policy interruption passes its own number 102 through, and an unknown
    // domain falls back to -1.
    const struct {
        plat::WebError error;
        long code;
    } cases[] = {
        {plat::WebError::cancelled("x"), -999},
        {plat::WebError::timedOut("x"), -1001},
        {{"g-io-error-quark", 39, "refused", "", plat::WebErrorKind::Other}, -1004},
        {{"g-tls-error-quark", 1, "bad certificate", "", plat::WebErrorKind::Other}, -1202},
        {{"WebKitNetworkError", 301, "unknown scheme", "", plat::WebErrorKind::Other}, -1002},
        {{"WebKitPolicyError", 102, "interrupted", "", plat::WebErrorKind::PolicyInterrupted}, 102},
        {{"SomethingElse", 7, "odd", "", plat::WebErrorKind::Other}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.domain);
        EXPECT_EQ(HLNInAppBrowser::loadErrorCode(c.error), c.code);
    }
}

// --- injections ---

TEST(HLNInAppBrowserTest, InjectionsAnswerOnlyValidIdsFromTheirOwnEvaluation)
{
    // The four injection actions are crossed with four reply ids, three page behaviours and the
    // presence of a browser.
    enum class Outcome { Answers, Throws, NeverLoads };
    const char* actions[] = {"injectScriptCode", "injectScriptFile", "injectStyleCode", "injectStyleFile"};
    const std::optional<std::string> ids[] = {"InAppBrowser7", "INVALID", "Other7", std::nullopt};
    for (const char* action : actions) {
        for (const auto& id : ids) {
            for (Outcome outcome : {Outcome::Answers, Outcome::Throws, Outcome::NeverLoads}) {
                for (bool withBrowser : {true, false}) {
                    if (!withBrowser && (outcome != Outcome::Answers || id != "InAppBrowser7"))
                        continue;  // without a browser nothing runs, whatever the rest
                    SCOPED_TRACE(std::string(action) + " " + id.value_or("(none)") + " outcome "
                                 + std::to_string(static_cast<int>(outcome)) + (withBrowser ? "" : " no browser"));
                    hln::test::resetPlatform();
                    Browser browser;
                    // hidden=yes opens the browser and its view without presenting the screen.
                    if (withBrowser)
                        browser.open(kRemote, "_blank", "hidden=yes");
                    auto view = browser.view();
                    if (view) {
                        // Script code goes through the synchronous evaluation responder, while the
                        // file and style actions go through asynchronous calls, which is why
                        // either counts as a run.
                        view->setScriptResponder([&](const std::string&) {
                            if (outcome == Outcome::Throws)
                                return plat::JavaScriptResult{nullptr, plat::WebError{"WebKitJavascriptError", 699, "boom", "",
                                                                                       plat::WebErrorKind::ScriptThrew}};
                            return plat::JavaScriptResult{2, std::nullopt};
                        });
                        view->setAsyncResponder([&](const plat::FakeWebView::AsyncCall& call)
                                                    -> std::optional<plat::JavaScriptResult> {
                            // The bodyless-document probe from the browser's script world is
                            // answered false, so only the injection's own calls follow the
                            // outcome.
                            if (call.world == HLNInAppBrowserViewController::kScriptWorld && call.body.find("document.body == null") != std::string::npos)
                                return plat::JavaScriptResult{false, std::nullopt};
                            // Returning nullopt leaves the asynchronous call unanswered for good.
                            if (outcome == Outcome::NeverLoads)
                                return std::nullopt;
                            if (outcome == Outcome::Throws)
                                return plat::JavaScriptResult{nullptr, plat::WebError{"WebKitJavascriptError", 699, "boom", "",
                                                                                       plat::WebErrorKind::ScriptThrew}};
                            return plat::JavaScriptResult{nullptr, std::nullopt};
                        });
                    }
                    const std::size_t scriptsBefore = view ? view->evaluatedScripts().size() : 0;
                    browser.call(action, HLNValue::array({"1+1"}), id);
                    // A run shows as a new evaluated script or any recorded asynchronous call.
                    const bool ran = view && (view->evaluatedScripts().size() > scriptsBefore || !view->asyncCalls().empty());
                    EXPECT_EQ(ran, withBrowser);
                    const auto answers = browser.results(id.value_or(""));
                    const bool scriptCode = std::string(action) == "injectScriptCode";
                    // An answer needs a browser, the id InAppBrowser7 and a normal completion.
                    // NeverLoads still answers for script code, because its synchronous responder
                    // returns 2 unless the outcome is Throws. A throwing page answers nothing.
                    const bool answered = withBrowser && id == "InAppBrowser7"
                        && (outcome == Outcome::Answers || (outcome == Outcome::NeverLoads && scriptCode));
                    // With no id there is nothing to look up, but the run check above has already
                    // applied.
                    if (!id)
                        continue;
                    ASSERT_EQ(answers.size(), answered ? 1u : 0u);
                    if (answered) {
                        EXPECT_EQ(answers[0].status, 1);
                        EXPECT_EQ(answers[0].keepCallback, 0);
                        // Script code answers with its value wrapped in an array, and the file and
                        // style actions answer with an empty array.
                        EXPECT_EQ(answers[0].message, std::string(action) == "injectScriptCode"
                                                          ? HLNValue::array({2})
                                                          : HLNValue::array());
                    }
                    // The open call's event callback stays open throughout.
                    if (withBrowser) {
                        EXPECT_EQ(browser.plugin()->callbackId(), "InAppBrowser1");
                    }
                }
            }
        }
    }
}

TEST(HLNInAppBrowserTest, SourcesStayInertAndComeBackUnchanged)
{
    Browser browser;
    browser.open(kRemote, "_blank", "hidden=yes");
    auto view = browser.view();
    // Quotes, a backslash, a newline, format specifiers, a closing script tag and U+2028 all
    // change meaning when spliced into script text.
    const std::string sources[] = {"a\"b'c", "back\\slash", "new\nline", "%@ %s %n", "</script><b>", "sep\u2028arator"};
    int n = 0;
    for (const auto& source : sources) {
        SCOPED_TRACE(source);
        // The ids run InAppBrowser11 to InAppBrowser16, and the style calls add a "0", for example
        // InAppBrowser110, so the two answers never share an id.
        const std::string id = "InAppBrowser" + std::to_string(10 + ++n);
        // The page gives the source's text back (a string literal evaluating to itself).
        view->setScriptResponder([](const std::string& script) { return plat::JavaScriptResult{script, std::nullopt}; });
        browser.call("injectScriptCode", HLNValue::array({source}), id);
        // Script code is evaluated exactly as given, and the echoing responder proves the answer
        // returns it unchanged.
        EXPECT_EQ(view->evaluatedScripts().back(), source);
        EXPECT_EQ(browser.results(id).at(0).message, HLNValue::array({source}));
        browser.call("injectStyleCode", HLNValue::array({source}), id + "0");
        const auto& call = view->asyncCalls().back();
        // The style source travels only as the JSON dump of the string in the call's arguments and
        // never appears in the body. It runs in the browser's own script world.
        EXPECT_EQ(call.arguments.at("source"), HLNValue(source).dump());
        EXPECT_EQ(call.body.find(source), std::string::npos);
        EXPECT_EQ(call.world, HLNInAppBrowserViewController::kScriptWorld);
    }
    // Not text: the value itself; no source: nothing runs, 8 for a reply id.
    browser.call("injectScriptCode", HLNValue::array({HLNValue{{"a", 1}}}), "InAppBrowser90");
    // A non-string source is serialized and wrapped in parentheses, so an object literal evaluates
    // as an expression rather than a block.
    EXPECT_EQ(view->evaluatedScripts().back(), "({\"a\":1})");
    const std::size_t evaluated = view->evaluatedScripts().size();
    // An empty argument array evaluates nothing and answers status 8.
    browser.call("injectScriptCode", HLNValue::array(), "InAppBrowser91");
    EXPECT_EQ(view->evaluatedScripts().size(), evaluated);
    ASSERT_EQ(browser.results("InAppBrowser91").size(), 1u);
    EXPECT_EQ(browser.results("InAppBrowser91")[0].status, 8);
}

TEST(HLNInAppBrowserTest, ForgedReplyLoadsAnswerNothingAndLeaveTheEventsOpen)
{
    Browser browser;
    plat::LogCapture log;
    browser.open(kRemote);
    auto view = browser.view();
    const struct {
        const char* url;
        plat::NavigationPolicy policy;
    } loads[] = {
        {"hlb-iab://InAppBrowser1/%5B42%5D", plat::NavigationPolicy::Cancel},
        {"hlb-iab://InAppBrowser1", plat::NavigationPolicy::Cancel},
        {"hlb-iab://InAppBrowser2/", plat::NavigationPolicy::Cancel},
        {"hlb-iab://InAppBrowser12345678901/", plat::NavigationPolicy::Allow},
        {"hlb-iab://inappbrowser3/", plat::NavigationPolicy::Allow},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.url);
        // The first three look like reply loads for ids with nothing waiting, so they are
        // cancelled and logged. The eleven-digit id and the lower-case host do not match that form
        // and pass as ordinary navigations.
        EXPECT_EQ(view->simulateNavigation({load.url, plat::NavigationType::Other, false, kRemote, false}), load.policy);
    }
    EXPECT_EQ(browser.results("InAppBrowser1").size(), 1u);  // only the open's OK
    EXPECT_TRUE(browser.results("InAppBrowser2").empty());
    EXPECT_EQ(log.count("refused a page's answer load"), 3u);
    // After the refused loads, events still reach the open's id.
    browser.pageLoads(kRemote);
    EXPECT_EQ(browser.eventTypes("InAppBrowser1"), (std::vector<std::string>{"loadstart", "loadstop"}));

    // Two injections in flight each get their own answer.
    view->setScriptResponder([](const std::string& script) {
        // The answer depends on the script text, so a mix-up between the two pending injections
        // would show in their values.
        return plat::JavaScriptResult{script == "1" ? 1 : 2, std::nullopt};
    });
    browser.call("injectScriptCode", HLNValue::array({"1"}), "InAppBrowser5");
    browser.call("injectScriptCode", HLNValue::array({"2"}), "InAppBrowser6");
    EXPECT_EQ(browser.results("InAppBrowser5").at(0).message, HLNValue::array({1}));
    EXPECT_EQ(browser.results("InAppBrowser6").at(0).message, HLNValue::array({2}));
}

// --- page navigations ---

TEST(HLNInAppBrowserTest, StoreLinksAndNewWindowsFollowThePagesOwnRules)
{
    Browser browser;
    browser.open(kRemote);
    browser.pageLoads(kRemote);
    auto view = browser.view();
    plat::LogCapture log;
    // Later checks compare against this count to prove the store-link handling sent no event.
    const std::size_t before = browser.results("InAppBrowser1").size();

    // A store link from a hidden frame (no person) is refused and handed nowhere.
    EXPECT_EQ(view->simulateNavigation({"itms-apps://app/1", plat::NavigationType::Other, false, kRemote, false}),
              plat::NavigationPolicy::Cancel);
    // The third field of a navigation marks a new-window request and the last one a person's
    // action in the top-level page; here both are off.
    EXPECT_TRUE(plat::Application::shared()->openedURLs().empty());
    EXPECT_EQ(log.count("a store link is handed on only from a person in the top-level page"), 1u);
    // A person's click in the top-level page hands it to the desktop.
    EXPECT_EQ(view->simulateNavigation({"itms-apps://app/1", plat::NavigationType::LinkClicked, false, kRemote, true}),
              plat::NavigationPolicy::Cancel);
    ASSERT_EQ(plat::Application::shared()->openedURLs().size(), 1u);
    EXPECT_EQ(plat::Application::shared()->openedURLs()[0].absoluteString(), "itms-apps://app/1");
    EXPECT_EQ(browser.results("InAppBrowser1").size(), before);  // no event

    // New windows: http(s) in place as the page's own navigation; anything else refused.
    const std::size_t loads = view->loads().size();
    EXPECT_EQ(view->simulateNavigation({"http://localhost:8080/index.html", plat::NavigationType::Other, true, kRemote, false}),
              plat::NavigationPolicy::Cancel);
    // The http new-window request is cancelled and replayed in the current page as a location
    // assignment, with the URL as a quoted string literal.
    EXPECT_EQ(view->evaluatedScripts().back(), "window.location.assign(\"http://localhost:8080/index.html\")");
    EXPECT_EQ(view->simulateNavigation({"javascript:alert(1)", plat::NavigationType::Other, true, kRemote, false}),
              plat::NavigationPolicy::Cancel);
    EXPECT_EQ(log.count("refused a new window for javascript:"), 1u);
    EXPECT_EQ(view->loads().size(), loads);  // the host started nothing
}

// --- states ---

TEST(HLNInAppBrowserTest, StateSequencesLogTheirLines)
{
    // In "hide+show" both calls go straight to the plugin before the queue is drained, so they
    // fall in one turn.
    const struct {
        const char* name;
        std::vector<const char*> actions;  // "open", "openHidden" or an action name
        std::vector<std::string> lines;
        bool presented;
    } cases[] = {
        {"show twice", {"open", "show"}, {"Tried to show IAB while already shown"}, true},
        {"hide twice", {"open", "hide", "hide"}, {"Tried to hide IAB while already hidden"}, false},
        {"close twice", {"open", "close", "close"}, {"IAB.close() called but it was already closed."}, false},
        {"hidden then show", {"openHidden", "show"}, {}, true},
        {"show after close", {"open", "close", "show", "hide"},
         {"Tried to show IAB after it was closed.", "Tried to hide IAB after it was closed."}, false},
        {"hide and show in one turn", {"open", "hide+show"}, {}, true},
        {"hide, show, hide", {"open", "hide", "show", "hide"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hln::test::resetPlatform();
        Browser browser;
        // The capture starts after the Browser is built, so only lines caused by the actions are
        // counted.
        plat::LogCapture log;
        for (const char* action : c.actions) {
            const std::string name = action;
            if (name == "open")
                browser.open(kRemote);
            else if (name == "openHidden")
                browser.open(kRemote, "_blank", "hidden=yes");
            else if (name == "hide+show") {
                auto plugin = browser.plugin();
                plugin->hide(HLNInvokedUrlCommand(HLNValue::array(), std::nullopt, "InAppBrowser", "hide"));
                plugin->show(HLNInvokedUrlCommand(HLNValue::array(), std::nullopt, "InAppBrowser", "show"));
                plat::mainQueue().runUntilIdle();
            } else
                browser.call(name);
        }
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            // Only the plugin's state lines, which mention IAB, are compared.
            if (line.find("IAB") != std::string::npos)
                lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
        auto presented = browser.fixture.host().presentedViewController();
        EXPECT_EQ(presented != nullptr, c.presented);
        if (presented) {
            auto navigation = std::dynamic_pointer_cast<HLNInAppBrowserNavigationController>(presented);
            ASSERT_NE(navigation, nullptr);
            // A presented controller must be the browser's navigation controller, with the
            // plugin's screen on top.
            EXPECT_EQ(navigation->topViewController(), browser.screen());
            // Once shown, the status-bar style to restore has been recorded, so it is no longer
            // -1.
            EXPECT_NE(browser.plugin()->previousStatusBarStyle(), -1);
        }
    }
}

TEST(HLNInAppBrowserTest, PresentedOverTheHostInItsWindowAndReleasedAfterClose)
{
    Browser browser;
    browser.open(kRemote);
    auto& host = browser.fixture.host();
    auto navigation = std::dynamic_pointer_cast<HLNInAppBrowserNavigationController>(host.presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto screen = browser.screen();
    // The screen is presented by the host itself, inside the fixture's window, which is the key
    // window.
    EXPECT_EQ(screen->presentingViewController().get(), &host);
    EXPECT_EQ(navigation->view()->window().get(), &browser.fixture.window());
    EXPECT_EQ(plat::Application::shared()->keyWindow().get(), &browser.fixture.window());
    // The status-bar strip over the browser is 20 points high.
    EXPECT_EQ(navigation->statusBarBackdrop()->frame().size.height, 20);

    // The navigation controller's own dismissal is ignored.
    navigation->dismissViewControllerAnimated(false);
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(host.presentedViewController(), navigation);

    // Dropping the test's own strong references first means the expiry checks show that close
    // releases the plugin's hold on the screen and the web view.
    std::weak_ptr<plat::WebView> webView = browser.view();
    std::weak_ptr<HLNInAppBrowserViewController> weakScreen = screen;
    screen.reset();
    navigation.reset();
    browser.call("close");
    EXPECT_EQ(host.presentedViewController(), nullptr);
    EXPECT_TRUE(weakScreen.expired());
    EXPECT_TRUE(webView.expired());
    // Because presentation sent no load events, exit is the only event after close.
    EXPECT_EQ(browser.eventTypes("InAppBrowser1"), std::vector<std::string>{"exit"});
}

TEST(HLNInAppBrowserTest, CloseOfAHiddenBrowserEndsItSafely)
{
    Browser browser;
    browser.open(kRemote, "_blank", "hidden=yes");
    std::weak_ptr<HLNInAppBrowserViewController> screen = browser.screen();
    // Done on the screen itself, which only the plugin holds.
    screen.lock()->closeButton()->tap();
    plat::mainQueue().runUntilIdle();
    // A close from the screen of a never-shown browser still tears it down and sends exit.
    EXPECT_TRUE(screen.expired());
    EXPECT_EQ(browser.eventTypes("InAppBrowser1"), std::vector<std::string>{"exit"});
}

// At the end of the process the host goes while the application itself does: the shown
// browser goes with it, sending nothing and leaving the application alone.
TEST(HLNInAppBrowserTest, HostTeardownTakesTheShownBrowserAndLeavesTheApplicationAlone)
{
    Browser browser;
    // The style set before open is what the plugin records, as 1, to restore later.
    plat::Application::shared()->setStatusBarStyle(plat::StatusBarStyle::LightContent);
    browser.open(kRemote);
    ASSERT_NE(browser.fixture.host().presentedViewController(), nullptr);
    ASSERT_EQ(browser.plugin()->previousStatusBarStyle(), 1);
    // The style is changed after opening so that a restore during dispose would show. Dispose
    // leaves Default in place.
    plat::Application::shared()->setStatusBarStyle(plat::StatusBarStyle::Default);
    std::weak_ptr<plat::WebView> webView = browser.view();
    browser.plugin()->dispose();
    EXPECT_EQ(plat::Application::shared()->statusBarStyle(), plat::StatusBarStyle::Default);
    plat::mainQueue().runUntilIdle();
    // Dispose sends no exit, and neither the screen nor the web view survives it.
    EXPECT_TRUE(browser.eventTypes("InAppBrowser1").empty());
    EXPECT_EQ(browser.screen(), nullptr);
    EXPECT_TRUE(webView.expired());
}

TEST(HLNInAppBrowserTest, ResetClosesTheBrowserAndExitGoesToTheLatestCall)
{
    Browser browser;
    browser.open(kRemote);
    browser.open("other.html", "_self", "", "InAppBrowser2");
    // A new page in the host engine closes the browser. Exit goes to InAppBrowser2, the latest
    // call, even though that open was a _self load into the engine.
    browser.fixture.engine().simulateNewPage();
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(browser.screen(), nullptr);
    EXPECT_EQ(browser.fixture.host().presentedViewController(), nullptr);
    EXPECT_EQ(browser.eventTypes("InAppBrowser2"), std::vector<std::string>{"exit"});
    EXPECT_TRUE(browser.eventTypes("InAppBrowser1").empty());
}

// --- cookies ---

TEST(HLNInAppBrowserTest, ClearingCookiesSparesFileCookiesAndTheHostsOwn)
{
    // Labels read "secret" for the localhost cookie and the name otherwise, then /s for
    // session-only or /p for persistent. clearcache removes both example.org cookies, and
    // clearsessioncache removes only the session one. File-domain cookies and the host's session
    // cookie survive every option.
    const struct {
        const char* options;
        std::vector<std::string> kept;
    } cases[] = {
        {"clearcache=yes", {"file/s", "file/p", "secret/s"}},
        {"clearsessioncache=yes", {"file/s", "file/p", "secret/s", "other/p"}},
        {"clearcache=yes,clearsessioncache=yes", {"file/s", "file/p", "secret/s"}},
        {"", {"file/s", "file/p", "secret/s", "other/s", "other/p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        hln::test::resetPlatform();
        Browser browser;
        // Registering the host's origin cookie with the web session marks it as the host's own,
        // which the clearing spares.
        plat::WebSession::shared().addSessionCookie({"localhost", "hollin-origin-8080", "s3cret"});
        auto& store = plat::CookieStore::shared();
        store.setCookie({"file", "1", ".^filecookies^", "/", true});
        store.setCookie({"file", "2", ".^filecookies^", "/p", false});
        store.setCookie({"hollin-origin-8080", "s3cret", "localhost", "/", true, true});
        store.setCookie({"other", "3", "example.org", "/", true});
        store.setCookie({"other", "4", "example.org", "/p", false});
        browser.open(kRemote, "_blank", c.options);
        std::vector<std::string> kept;
        store.getAllCookies([&](std::vector<plat::HttpCookie> cookies) {
            for (const auto& cookie : cookies) {
                const std::string who = cookie.domain == "localhost" ? "secret" : cookie.name;
                kept.push_back(who + (cookie.sessionOnly ? "/s" : "/p"));
            }
        });
        // The queue is drained before kept is compared, so the deletions and the cookie read have
        // both finished.
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(kept, c.kept);
        // The page loads once the deletions are done.
        EXPECT_EQ(browser.loadedUrls(), std::vector<std::string>{kRemote});
    }
}

// --- user agent ---

TEST(HLNInAppBrowserTest, UserAgentFromThePreferencesUnderTheLock)
{
    // Override replaces the original agent, and Append is added after whichever agent applies, so
    // "A" with "B" gives "AB". A leading space or a parenthesised comment is joined exactly as
    // written.
    const struct {
        std::string config;
        std::string expected;
    } cases[] = {
        {HostViewControllerFixture::preference("OverrideUserAgent", "A")
             + HostViewControllerFixture::preference("AppendUserAgent", "B"),
         "AB"},
        {HostViewControllerFixture::preference("AppendUserAgent", " B"), HLNUserAgentUtil::originalUserAgent() + " B"},
        {HostViewControllerFixture::preference("AppendUserAgent", "B"), HLNUserAgentUtil::originalUserAgent() + "B"},
        {HostViewControllerFixture::preference("AppendUserAgent", "(B)"), HLNUserAgentUtil::originalUserAgent() + "(B)"},
        // Glued to the last version, a product is no user agent the engine takes: a blank.
        {HostViewControllerFixture::preference("AppendUserAgent", "B/1"), HLNUserAgentUtil::originalUserAgent() + " B/1"},
        // Refused either way: as it is.
        {HostViewControllerFixture::preference("AppendUserAgent", "/1"), HLNUserAgentUtil::originalUserAgent() + "/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        hln::test::resetPlatform();
        Browser browser(c.config);
        browser.open(kRemote);
        EXPECT_EQ(browser.view()->customUserAgent(), c.expected);
        // A nonzero token shows the screen holds the lock that the agent was applied under.
        EXPECT_NE(browser.screen()->userAgentLockToken(), 0);
    }
}

TEST(HLNInAppBrowserTest, FirstLoadWaitsForTheHostAndALateGrantAfterCloseIsHandedBack)
{
    Browser browser;
    std::int64_t hostToken = 0;
    // The test takes the lock as the host would, so the browser's loads must wait for it.
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) { hostToken = token; });
    ASSERT_NE(hostToken, 0);

    browser.open(kRemote);
    browser.open("https://example.org/second.html", "_blank", "", "InAppBrowser2");
    // Neither open loads while the lock is held, and the screen reports that it is waiting.
    EXPECT_TRUE(browser.loadedUrls().empty());
    EXPECT_TRUE(browser.screen()->isWaitingForUserAgentLock());

    // Released while waiting: one load, of the latest URL.
    HLNUserAgentUtil::releaseLock(&hostToken);
    EXPECT_EQ(browser.loadedUrls(), std::vector<std::string>{"https://example.org/second.html"});
    browser.open("https://example.org/third.html", "_blank", "", "InAppBrowser3");
    EXPECT_EQ(browser.loadedUrls().size(), 2u);  // at once now
    browser.call("close");

    // Close while waiting: the late grant is handed back and loads nothing.
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) { hostToken = token; });
    ASSERT_NE(hostToken, 0);
    browser.open(kRemote, "_blank", "", "InAppBrowser4");
    auto view = browser.view();
    browser.call("close");
    HLNUserAgentUtil::releaseLock(&hostToken);
    // The view may already be gone after close; if it remains, it loaded nothing.
    EXPECT_TRUE(view == nullptr || view->loads().empty());
    bool granted = false;
    // This callback runs here only if the lock is free again. Releasing the lock inside the
    // callback leaves it free afterward.
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) {
        granted = true;
        HLNUserAgentUtil::releaseLock(&token);
    });
    EXPECT_TRUE(granted);
}

TEST(HLNInAppBrowserTest, BodylessDocumentRegistersTheHostsAgentBeforeLoadstop)
{
    Browser browser;
    browser.open(kRemote);
    auto view = browser.view();
    bool bodyless = true;
    std::optional<std::string> registeredAtStop;
    view->setAsyncResponder([&](const plat::FakeWebView::AsyncCall&) -> std::optional<plat::JavaScriptResult> {
        // Every asynchronous call, including the body probe, answers with bodyless.
        return plat::JavaScriptResult{bodyless, std::nullopt};
    });
    const std::string hostAgent = browser.fixture.host().userAgent();
    browser.pageLoads("https://example.org/image.png");
    // For the bodyless document the host's agent is written to the UserAgent default, and the
    // events are still exactly loadstart then loadstop.
    EXPECT_EQ(plat::UserDefaults::standard().string("UserAgent"), hostAgent);
    EXPECT_EQ(browser.eventTypes("InAppBrowser1"), (std::vector<std::string>{"loadstart", "loadstop"}));
    EXPECT_EQ(view->asyncCalls().back().world, HLNInAppBrowserViewController::kScriptWorld);
}

// --- the screen ---

TEST(HLNInAppBrowserTest, LayoutFramesFollowTheOptions)
{
    // On a 320 by 480 screen the toolbar is 44 high and the label 21, so with both at the bottom
    // the web area ends at 480 - 65. toolbarposition=top puts the toolbar at y 20 and the web area
    // at y 44. location=no gives back the label's 21 points and toolbar=no the toolbar's 44; with
    // both off the web area fills the screen. A hidden label keeps its frame.
    const struct {
        const char* options;
        plat::Rect web;
        plat::Rect toolbar;
        plat::Rect label;
        bool labelHidden;
    } cases[] = {
        {"", {0, 0, 320, 480 - 65}, {0, 480 - 44, 320, 44}, {5, 480 - 65, 315, 21}, false},
        {"location=no", {0, 0, 320, 480 - 44}, {0, 480 - 44, 320, 44}, {5, 480 - 65, 315, 21}, true},
        {"toolbarposition=top", {0, 44, 320, 480 - 65}, {0, 20, 320, 44}, {5, 480 - 21, 315, 21}, false},
        {"toolbar=no", {0, 0, 320, 480 - 21}, {0, 480 - 44, 320, 44}, {5, 480 - 21, 315, 21}, false},
        {"toolbar=no,location=no", {0, 0, 320, 480}, {0, 480 - 44, 320, 44}, {5, 480 - 65, 315, 21}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        hln::test::resetPlatform();
        // The screen size is set before the Browser is built, so the layout uses 320 by 480.
        plat::Screen::main()->setBounds(plat::Rect(0, 0, 320, 480));
        Browser browser;
        browser.open(kRemote, "_blank", c.options);
        auto screen = browser.screen();
        EXPECT_EQ(screen->webViewContainer()->frame(), c.web);
        EXPECT_EQ(screen->toolbar()->frame(), c.toolbar);
        EXPECT_EQ(screen->addressLabel()->frame(), c.label);
        EXPECT_EQ(screen->addressLabel()->isHidden(), c.labelHidden);
        // Repeating the visibility changes nothing, not even the web view's frame.
        screen->setWebViewFrame({1, 2, 3, 4});
        screen->showLocationBar(!c.labelHidden);
        screen->showToolBar(!screen->toolbar()->isHidden(), "bottom");
        EXPECT_EQ(screen->webViewContainer()->frame(), plat::Rect(1, 2, 3, 4));
    }
}

TEST(HLNInAppBrowserTest, ControlsFollowTheLoads)
{
    Browser browser;
    browser.open(kRemote, "_blank", "closebuttoncaption=Fertig");
    auto screen = browser.screen();
    auto view = browser.view();
    const auto& items = screen->toolbar()->items();
    // The items are close, a flexible space, back, a 20-point fixed space and forward.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0]->title(), "Fertig");
    EXPECT_EQ(items[0]->tintColor(), plat::Color::fromBytes(60, 136, 230));
    EXPECT_TRUE(items[1]->isFlexibleSpace());
    EXPECT_EQ(items[2]->title(), "◄");
    EXPECT_EQ(items[3]->width(), 20);
    EXPECT_EQ(items[4]->title(), "►");
    EXPECT_EQ(screen->toolbar()->barStyle(), plat::BarStyle::Black);

    view->simulateLoadStarted(kRemote);
    // While a load runs, the label reads Loading... and the spinner turns; after it finishes, the
    // label shows the URL.
    EXPECT_EQ(screen->addressLabel()->text(), "Loading...");
    EXPECT_TRUE(screen->spinner()->isAnimating());
    view->simulateLoadCommitted();
    view->simulateLoadFinished();
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(screen->addressLabel()->text(), kRemote);
    EXPECT_FALSE(screen->spinner()->isAnimating());
    EXPECT_FALSE(screen->backButton()->isEnabled());
    browser.pageLoads("https://example.org/b.html");
    // Back turns on only once a second page is in the history, and forward stays off until a back
    // step.
    EXPECT_TRUE(screen->backButton()->isEnabled());
    EXPECT_FALSE(screen->forwardButton()->isEnabled());

    // The default page response lets the back navigation complete in the fake view.
    view->setPageResponder([](const std::string&) { return plat::FakeWebView::PageResponse{}; });
    screen->backButton()->tap();
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(view->url(), kRemote);
    EXPECT_FALSE(screen->backButton()->isEnabled());
    EXPECT_TRUE(screen->forwardButton()->isEnabled());

    view->simulateLoadStarted("https://nowhere.example/");
    view->simulateLoadFailed({"g-resolver-error-quark", 0, "Host not found", "https://nowhere.example/"});
    // A failed load replaces the label with Load Error and stops the spinner.
    EXPECT_EQ(screen->addressLabel()->text(), "Load Error");
    EXPECT_FALSE(screen->spinner()->isAnimating());
}

TEST(HLNInAppBrowserTest, BrowserViewIsNotTheHosts)
{
    Browser browser;
    browser.open(kRemote, "_blank", "disallowoverscroll=yes,mediaplaybackrequiresuseraction=yes");
    auto view = browser.view();
    // The browser's view has no message handlers, user scripts or file-URL access, and its
    // navigation delegate is its own screen. disallowoverscroll turns bounces off and the media
    // option is passed through, while the two options left out keep the values checked here.
    EXPECT_TRUE(view->userContentController()->scriptMessageHandlerNames().empty());
    EXPECT_TRUE(view->userContentController()->userScripts().empty());
    EXPECT_FALSE(view->allowsFileAccessFromFileURLs());
    EXPECT_EQ(view->navigationDelegate(), browser.screen());
    EXPECT_FALSE(view->preferences().bounces);
    EXPECT_TRUE(view->preferences().mediaPlaybackRequiresUserAction);
    EXPECT_FALSE(view->preferences().allowsInlineMediaPlayback);
    EXPECT_TRUE(view->preferences().keyboardDisplayRequiresUserAction);
}

}  // namespace
