/*
 * Checks the intent and navigation filter: the two allow-lists it reads from config.xml, the
 * verdict filterUrl gives a URL, and what shouldOverrideLoadWithRequest does with a request. The
 * fixture registers the filter with a fake host, and filterWith writes a temporary config.xml and
 * lets the host create the filter from it, so the lists come from a file as they would in the app.
 * Per these tests, a load proceeds only for a navigation-allowed URL. An intent-allowed URL is
 * handed to the shared application when the navigation type and the top-level page permit, and
 * every refusal is logged. When the decision needs the page's frame count, a script is evaluated
 * on the fake engine and the outcome is settled on the main queue, which the tests drain before
 * checking.
 */
#include "HollinLib/Plugins/HLNIntentAndNavigationFilter/HLNIntentAndNavigationFilter.h"

#include <fstream>

#include <gtest/gtest.h>

#include "HollinLib/HLNConfigParser.h"
#include "HollinLib/HLNIntentLauncher.h"
#include "HollinLib/HLNWhitelist.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/ui/Application.h"
#include "platform/web/NavigationAction.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::FakeHost;

plat::Url url(const std::string& text)
{
    auto parsed = plat::Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    // A text that fails to parse fails the current test; the fallback only gives the helper
    // something to return.
    return parsed.value_or(*plat::Url::parse("about:blank"));
}

class HLNIntentAndNavigationFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_host = FakeHost::create();
        m_host->factories().registerClass<HLNIntentAndNavigationFilter>("HLNIntentAndNavigationFilter");
        m_host->mapService("IntentAndNavigationFilter", "HLNIntentAndNavigationFilter");
    }

    // The filter as the host creates it, reading `configFile`.
    std::shared_ptr<HLNIntentAndNavigationFilter> filterReading(const std::string& configFile)
    {
        // configFile is set before the instance is requested, so the filter is created reading
        // this file.
        m_host->configuration.configFile = configFile;
        return std::dynamic_pointer_cast<HLNIntentAndNavigationFilter>(
            m_host->getCommandInstance("IntentAndNavigationFilter"));
    }

    std::shared_ptr<HLNIntentAndNavigationFilter> filterWith(const std::string& elements)
    {
        // Each call uses a fresh temporary directory, so configs written earlier in a test never
        // mix.
        std::string path = hln::test::makeTempDir() + "/config.xml";
        std::ofstream(path) << "<?xml version='1.0'?>\n<widget>" << elements << "</widget>\n";
        return filterReading(path);
    }

    std::shared_ptr<FakeHost> m_host;
};

TEST_F(HLNIntentAndNavigationFilterTest, ReadsTheListsFromConfigXml)
{
    plat::LogCapture log;
    // Besides two valid entries, this covers an element with no href, a misspelled attribute (both
    // logged), an entry nested inside a feature (still read), and a tag with different case (not
    // read).
    auto filter = filterWith("<allow-navigation href='https://app.example.com/*'/>"
                             "<allow-intent href='tel:*'/>"
                             "<allow-navigation/>"
                             "<allow-intent hrefs='mailto:*'/>"
                             "<feature name='x'><allow-intent href='sms:*'/></feature>"
                             "<Allow-Navigation href='https://other.example.com/*'/>");
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->allowNavigations(), (std::vector<std::string>{"file://", "https://app.example.com/*"}));
    EXPECT_EQ(filter->allowIntents(), (std::vector<std::string>{"tel:*", "sms:*"}));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"allow-navigation without href ignored", "allow-intent without href ignored"}));
    ASSERT_TRUE(filter->allowNavigationsWhitelist() && filter->allowIntentsWhitelist());
    // Each whitelist holds one entry per list item: two apiece.
    EXPECT_EQ(filter->allowNavigationsWhitelist()->whitelist()->size(), 2u);
    EXPECT_EQ(filter->allowIntentsWhitelist()->whitelist()->size(), 2u);

    // With no entries at all, file URLs still load and web pages do not.
    auto bare = std::make_shared<HLNIntentAndNavigationFilter>();
    plat::XmlSaxParser::parseData("<widget/>", *bare);
    EXPECT_EQ(bare->filterUrl(url("file:///app/www/index.html")), HLNFilterValue::NavigationAllowed);
    // localhost has no special standing without an entry; the example-app test below adds one.
    EXPECT_EQ(bare->filterUrl(url("http://localhost:8080/")), HLNFilterValue::NothingAllowed);
}

TEST_F(HLNIntentAndNavigationFilterTest, UnlimitedNavigationIsLoggedOnce)
{
    plat::LogCapture log;
    // Two '*' entries log the unlimited-access line only once; the tel entry between them adds
    // nothing.
    auto filter = filterWith("<allow-navigation href='*'/><allow-navigation href='tel:*'/>"
                             "<allow-navigation href='*'/>");
    ASSERT_TRUE(filter);
    EXPECT_EQ(log.count("Unlimited access to network resources"), 1u);
    EXPECT_EQ(filter->filterUrl(url("https://anywhere.example/x")), HLNFilterValue::NavigationAllowed);
}

TEST_F(HLNIntentAndNavigationFilterTest, MalformedConfigXmlIsFatal)
{
    try {
        filterWith("<allow-navigation href='x'>");
        // Reached only if filterWith returned instead of throwing FatalError.
        FAIL() << "no assertion";
    } catch (const plat::FatalError& error) {
        EXPECT_STREQ(error.what(), "config.xml parse error line 2 col 38");
    }
}

TEST_F(HLNIntentAndNavigationFilterTest, DecidesEachLoad)
{
    auto filter = filterWith("<allow-navigation href='https://app.example.com/*'/>"
                             "<allow-intent href='tel:*'/>"
                             "<allow-intent href='https://shop.example.com/*'/>"
                             "<allow-intent href='https://app.example.com/*'/>");
    ASSERT_TRUE(filter);
    // Message pieces that each case joins with its URL and reason.
    const std::string internal = "ERROR Internal navigation rejected - <allow-navigation> not set for url='";
    const std::string external = "ERROR External navigation rejected - <allow-intent> not set for url='";
    const char* evil = "https://evil.example.org/";
    const char* app = "https://app.example.com/index.html";
    const std::string refused = "HLNIntentAndNavigationFilter: not opening a ";
    const std::string byFrame = "no person started it in the top-level page, and a frame of that page may have";
    const std::string onlyLinks = "only a followed link or a script's navigation leaves the application, not a ";
    // The application's page shows, holding a frame.
    m_host->engine().page().answerOther = [](const std::string&) { return HLNValue(1); };
    using enum plat::NavigationType;

    struct Case {
        const char* url;
        plat::NavigationType type;
        const char* mainDocument;  // null: the request's own URL
        HLNFilterValue verdict;
        bool allowed;
        bool opened;
        std::vector<std::string> log;
        bool userGestureInMainFrame = false;
    };
    const Case cases[] = {
        // On the navigation list: loads, whatever the intent list says.
        {"https://app.example.com/a", LinkClicked, nullptr, HLNFilterValue::NavigationAllowed, true, false, {}},
        {"https://app.example.com/a", FormSubmitted, nullptr, HLNFilterValue::NavigationAllowed, true, false, {}},
        {"file:///app/www/page.html", Other, nullptr, HLNFilterValue::NavigationAllowed, true, false, {}},
        // Only on the intent list: never loads; a followed link or an "other" navigation
        // opens when it is the top-level page's own: a person started it there, or it
        // loads the top-level document itself.
        {"tel:123", LinkClicked, nullptr, HLNFilterValue::IntentAllowed, false, true, {}},
        {"tel:123", Other, nullptr, HLNFilterValue::IntentAllowed, false, true, {}},
        {"tel:123", LinkClicked, app, HLNFilterValue::IntentAllowed, false, true, {}, true},
        {"tel:123", Other, app, HLNFilterValue::IntentAllowed, false, true, {}, true},
        // One no person started in a page with a frame (a hidden frame, a link a frame's
        // script clicks): the engine knows the top-level document, and it is another.
        {"tel:123", Other, app, HLNFilterValue::IntentAllowed, false, false, {refused + "tel URL: " + byFrame}},
        {"tel:123", LinkClicked, app, HLNFilterValue::IntentAllowed, false, false, {refused + "tel URL: " + byFrame}},
        {"https://shop.example.com/", LinkClicked, nullptr, HLNFilterValue::IntentAllowed, false, true, {}},
        {"https://shop.example.com/", FormSubmitted, nullptr, HLNFilterValue::IntentAllowed, false, false,
         {refused + "https URL: " + onlyLinks + "form submission"}},
        {"https://shop.example.com/", FormSubmitted, app, HLNFilterValue::IntentAllowed, false, false,
         {refused + "https URL: " + onlyLinks + "form submission"}, true},
        {"tel:123", BackForward, nullptr, HLNFilterValue::IntentAllowed, false, false,
         {refused + "tel URL: " + onlyLinks + "step back or forward"}},
        {"tel:123", Reload, nullptr, HLNFilterValue::IntentAllowed, false, false, {refused + "tel URL: " + onlyLinks + "reload"}},
        {"tel:123", FormResubmitted, nullptr, HLNFilterValue::IntentAllowed, false, false,
         {refused + "tel URL: " + onlyLinks + "form resubmission"}},
        // On neither: refused and logged; a followed link also names the intent list.
        {evil, LinkClicked, nullptr, HLNFilterValue::NothingAllowed, false, false,
         {internal + evil + "'", external + evil + "'"}},
        {evil, FormSubmitted, nullptr, HLNFilterValue::NothingAllowed, false, false, {internal + evil + "'"}},
        {evil, Other, nullptr, HLNFilterValue::NothingAllowed, false, false, {internal + evil + "'"}},
        {"mailto:a@example.com", LinkClicked, nullptr, HLNFilterValue::NothingAllowed, false, false,
         {internal + "mailto:a@example.com'", external + "mailto:a@example.com'"}},
    };
    for (const auto& c : cases) {
        // Resetting the shared application gives each case a fresh openedURLs to check.
        plat::Application::setShared(nullptr);
        plat::UrlRequest request(url(c.url));
        if (c.mainDocument)
            request.setMainDocumentURL(url(c.mainDocument));
        request.setUserGestureInMainFrame(c.userGestureInMainFrame);
        // The label names the URL, the navigation type as a number, the main document, and whether
        // a person started the load.
        const std::string label = std::string(c.url) + " type " + std::to_string(static_cast<int>(c.type))
            + (c.mainDocument ? std::string(" in ") + c.mainDocument : "") + (c.userGestureInMainFrame ? " by a person" : "");

        plat::LogCapture log;
        EXPECT_EQ(filter->filterUrl(request.url()), c.verdict) << label;
        // The navigation type is passed as its int value.
        EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request, static_cast<int>(c.type)), std::optional<bool>(c.allowed)) << label;
        EXPECT_EQ(log.lines(), c.log) << label;
        const auto& opened = plat::Application::shared()->openedURLs();
        EXPECT_EQ(opened, c.opened ? std::vector<plat::Url>{request.url()} : std::vector<plat::Url>{}) << label;
    }
}

// A script's navigation or link click (after a timer, in a plugin's answer) opens from the
// application's own top-level page once the page tells it holds no frame; a remote
// top-level page's, or one in a page with frames, is refused with its scheme and why.
TEST_F(HLNIntentAndNavigationFilterTest, IntentsNoPersonStartedOpenFromTheApplicationsOwnPage)
{
    // Only mailto and sms are intents; nothing may navigate.
    auto filter = filterWith("<allow-intent href='mailto:*'/><allow-intent href='sms:*'/>");
    ASSERT_TRUE(filter);
    const char* app = "http://localhost:8080/www/index.html";
    const std::string refused = "HLNIntentAndNavigationFilter: not opening a mailto URL: ";
    using enum plat::NavigationType;
    using Mode = hln::test::FakeEngine::Mode;

    struct Case {
        const char* label;
        plat::NavigationType type;
        bool byPerson;
        bool applicationPage;
        HLNValue frames;  // the page's answer
        Mode mode = Mode::Synchronous;
        bool newPageBeforeTheAnswer = false;
        bool asked = true;
        const char* why = nullptr;  // none: opened
    };
    // Traces: a person's gesture opens without asking the page, even with 3 frames. A remote
    // top-level page is refused without asking. The text "0" counts as zero frames. null, "1
    // frame" and -1 count as no answer. Swapping in a new page before the answer arrives refuses
    // the open.
    const Case cases[] = {
        {"a timer's location change", Other, false, true, 0},
        {"a script's click on a link", LinkClicked, false, true, 0},
        {"an engine that answers texts", Other, false, true, "0"},
        {"an answer on a later pass", Other, false, true, 0, Mode::Asynchronous},
        {"a person in a page with frames", LinkClicked, true, true, 3, Mode::Synchronous, false, false},
        {"a page with a frame", Other, false, true, 1, Mode::Synchronous, false, true,
         "no person started it in the top-level page, and a frame of that page may have"},
        {"a remote top-level page", Other, false, false, 0, Mode::Synchronous, false, false,
         "no person started it in the top-level page, and that page is not the application's own"},
        {"another page by the answer", Other, false, true, 0, Mode::Asynchronous, true, true,
         "the application's page went away before it was asked for its frames"},
        {"no answer", Other, false, true, nullptr, Mode::Synchronous, false, true,
         "the application's page did not tell its frames"},
        {"a count that is no count", Other, false, true, "1 frame", Mode::Synchronous, false, true,
         "the application's page did not tell its frames"},
        {"a negative count", Other, false, true, -1, Mode::Synchronous, false, true,
         "the application's page did not tell its frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        plat::Application::setShared(nullptr);
        hln::test::FakeEngine& engine = m_host->engine();
        // The mode decides whether the page's answer comes back within the evaluation or on a
        // later pass of the main queue.
        engine.setMode(c.mode);
        engine.applicationPage = c.applicationPage;
        // Only the frame-count script gets this case's answer; any other script gets an empty
        // value.
        engine.page().answerOther = [&c](const std::string& script) {
            return script == HLNIntentLauncher::kFrameCountScript ? c.frames : HLNValue();
        };
        // The script count before the request shows below whether the page was asked.
        const std::size_t scriptsBefore = engine.scripts().size();
        plat::UrlRequest request(url("mailto:a@example.com"));
        request.setMainDocumentURL(url(app));
        request.setUserGestureInMainFrame(c.byPerson);

        plat::LogCapture log;
        // Every case returns false at once; any open is expected only after the main queue runs.
        EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request, static_cast<int>(c.type)), std::optional<bool>(false));
        // Replacing the page before the queue drains makes the answer arrive for a page that is
        // gone.
        if (c.newPageBeforeTheAnswer)
            engine.simulateNewPage();
        // Draining the main queue settles asynchronous answers, so logs and opened URLs are final
        // before they are checked.
        plat::mainQueue().runUntilIdle();
        // One evaluated script when the page was asked; none when a person's gesture or a remote
        // page decided first.
        EXPECT_EQ(engine.scripts().size(), scriptsBefore + (c.asked ? 1 : 0));
        EXPECT_EQ(log.lines(), c.why ? std::vector<std::string> {refused + c.why} : std::vector<std::string> {});
        EXPECT_EQ(plat::Application::shared()->openedURLs(),
                  c.why ? std::vector<plat::Url> {} : std::vector<plat::Url> {request.url()});
    }
    // 2.0 is a whole number and counts; a fraction, an empty text and a signed text do not.
    EXPECT_EQ(HLNIntentLauncher::frameCount(HLNValue(2.0)), 2);
    EXPECT_EQ(HLNIntentLauncher::frameCount(HLNValue(0.5)), std::nullopt);
    EXPECT_EQ(HLNIntentLauncher::frameCount(HLNValue("")), std::nullopt);
    EXPECT_EQ(HLNIntentLauncher::frameCount(HLNValue("+1")), std::nullopt);
}

TEST_F(HLNIntentAndNavigationFilterTest, RefusesEverythingBeforeTheListsAreRead)
{
    // Created without the host, so no config was ever read.
    HLNIntentAndNavigationFilter filter;
    plat::LogCapture log;
    plat::UrlRequest request(url("file:///app/www/index.html"));
    // Even a file URL, which a parsed config would always let load, is refused while the lists are
    // unread.
    EXPECT_EQ(filter.shouldOverrideLoadWithRequest(request, static_cast<int>(plat::NavigationType::Other)), std::optional<bool>(false));
    EXPECT_TRUE(log.contains("ERROR Internal navigation rejected"));
}

TEST_F(HLNIntentAndNavigationFilterTest, MegabyteUrlsAreDecided)
{
    auto filter = filterWith("<allow-navigation href='*://*/*.html'/><allow-intent href='data:*'/>"
                             "<allow-intent href='https://*/*a*b*.png'/>");
    ASSERT_TRUE(filter);
    // A run of 1 << 20 'a' characters puts the wildcards under load. The data: URL matches data:*.
    // The .html path matches the navigation pattern. The path ending in "ab.png" matches
    // *a*b*.png. The path ending in "a.png" has no 'b' after an 'a', so it matches nothing.
    const std::string filler(1 << 20, 'a');
    EXPECT_EQ(filter->filterUrl(url("data:text/html;base64," + filler)), HLNFilterValue::IntentAllowed);
    EXPECT_EQ(filter->filterUrl(url("https://example.com/" + filler + ".html")), HLNFilterValue::NavigationAllowed);
    EXPECT_EQ(filter->filterUrl(url("https://example.com/" + filler + "b.png")), HLNFilterValue::IntentAllowed);
    EXPECT_EQ(filter->filterUrl(url("https://example.com/" + filler + ".png")), HLNFilterValue::NothingAllowed);
}

TEST_F(HLNIntentAndNavigationFilterTest, ExampleAppLoadsItsLoopbackOriginUnderTheFilter)
{
    // The example app's own config, found through the source directory given at build time.
    const std::string config = std::string(HOLLIN_SOURCE_DIR) + "/examples/showcase/config.xml";
    HLNConfigParser parser;
    // The parser is run directly first, to check the plugin map and start-up names without the
    // host.
    ASSERT_TRUE(plat::XmlSaxParser::parseFile(config, parser));
    EXPECT_EQ(parser.pluginsDict().at("intentandnavigationfilter"), "HLNIntentAndNavigationFilter");
    // The keyboard plugin starts with the app too: its events come without a call.
    EXPECT_EQ(parser.startupPluginNames(),
              (std::vector<std::string>{"intentandnavigationfilter", "keyboard", "showcase"}));

    // The same file is then read by a filter the host creates.
    auto filter = filterReading(config);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->filterUrl(url("http://localhost:8080/app/www/index.html")), HLNFilterValue::NavigationAllowed);
    // Only the listed loopback origin on port 8080 navigates; another port or a remote origin gets
    // nothing.
    EXPECT_EQ(filter->filterUrl(url("http://localhost:8081/")), HLNFilterValue::NothingAllowed);
    EXPECT_EQ(filter->filterUrl(url("https://example.com/")), HLNFilterValue::NothingAllowed);
}

}  // namespace
