#include "HollinLib/Plugins/HLNIntentAndNavigationFilter/HLNIntentAndNavigationFilter.h"

#include <fstream>

#include <gtest/gtest.h>

#include "HollinLib/HLNConfigParser.h"
#include "HollinLib/HLNWhitelist.h"
#include "platform/foundation/Log.h"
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
        m_host->configuration.configFile = configFile;
        return std::dynamic_pointer_cast<HLNIntentAndNavigationFilter>(
            m_host->getCommandInstance("IntentAndNavigationFilter"));
    }

    std::shared_ptr<HLNIntentAndNavigationFilter> filterWith(const std::string& elements)
    {
        std::string path = hln::test::makeTempDir() + "/config.xml";
        std::ofstream(path) << "<?xml version='1.0'?>\n<widget>" << elements << "</widget>\n";
        return filterReading(path);
    }

    std::shared_ptr<FakeHost> m_host;
};

TEST_F(HLNIntentAndNavigationFilterTest, ReadsTheListsFromConfigXml)
{
    plat::LogCapture log;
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
    EXPECT_EQ(filter->allowNavigationsWhitelist()->whitelist()->size(), 2u);
    EXPECT_EQ(filter->allowIntentsWhitelist()->whitelist()->size(), 2u);

    // With no entries at all, file URLs still load and web pages do not.
    auto bare = std::make_shared<HLNIntentAndNavigationFilter>();
    plat::XmlSaxParser::parseData("<widget/>", *bare);
    EXPECT_EQ(bare->filterUrl(url("file:///app/www/index.html")), HLNFilterValue::NavigationAllowed);
    EXPECT_EQ(bare->filterUrl(url("http://localhost:8080/")), HLNFilterValue::NothingAllowed);
}

TEST_F(HLNIntentAndNavigationFilterTest, UnlimitedNavigationIsLoggedOnce)
{
    plat::LogCapture log;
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
    const std::string internal = "ERROR Internal navigation rejected - <allow-navigation> not set for url='";
    const std::string external = "ERROR External navigation rejected - <allow-intent> not set for url='";
    const char* evil = "https://evil.example.org/";
    const char* app = "https://app.example.com/index.html";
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
        // A frame's navigation (a hidden frame, a link a frame's script clicks) or one no
        // person started: the engine knows the top-level document, and it is another.
        {"tel:123", Other, app, HLNFilterValue::IntentAllowed, false, false, {}},
        {"tel:123", LinkClicked, app, HLNFilterValue::IntentAllowed, false, false, {}},
        {"https://shop.example.com/", LinkClicked, nullptr, HLNFilterValue::IntentAllowed, false, true, {}},
        {"https://shop.example.com/", FormSubmitted, nullptr, HLNFilterValue::IntentAllowed, false, false, {}},
        {"https://shop.example.com/", FormSubmitted, app, HLNFilterValue::IntentAllowed, false, false, {}, true},
        {"tel:123", BackForward, nullptr, HLNFilterValue::IntentAllowed, false, false, {}},
        {"tel:123", Reload, nullptr, HLNFilterValue::IntentAllowed, false, false, {}},
        {"tel:123", FormResubmitted, nullptr, HLNFilterValue::IntentAllowed, false, false, {}},
        // On neither: refused and logged; a followed link also names the intent list.
        {evil, LinkClicked, nullptr, HLNFilterValue::NothingAllowed, false, false,
         {internal + evil + "'", external + evil + "'"}},
        {evil, FormSubmitted, nullptr, HLNFilterValue::NothingAllowed, false, false, {internal + evil + "'"}},
        {evil, Other, nullptr, HLNFilterValue::NothingAllowed, false, false, {internal + evil + "'"}},
        {"mailto:a@example.com", LinkClicked, nullptr, HLNFilterValue::NothingAllowed, false, false,
         {internal + "mailto:a@example.com'", external + "mailto:a@example.com'"}},
    };
    for (const auto& c : cases) {
        plat::Application::setShared(nullptr);
        plat::UrlRequest request(url(c.url));
        if (c.mainDocument)
            request.setMainDocumentURL(url(c.mainDocument));
        request.setUserGestureInMainFrame(c.userGestureInMainFrame);
        const std::string label = std::string(c.url) + " type " + std::to_string(static_cast<int>(c.type))
            + (c.mainDocument ? std::string(" in ") + c.mainDocument : "") + (c.userGestureInMainFrame ? " by a person" : "");

        plat::LogCapture log;
        EXPECT_EQ(filter->filterUrl(request.url()), c.verdict) << label;
        EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request, static_cast<int>(c.type)), std::optional<bool>(c.allowed)) << label;
        EXPECT_EQ(log.lines(), c.log) << label;
        const auto& opened = plat::Application::shared()->openedURLs();
        EXPECT_EQ(opened, c.opened ? std::vector<plat::Url>{request.url()} : std::vector<plat::Url>{}) << label;
    }
}

TEST_F(HLNIntentAndNavigationFilterTest, RefusesEverythingBeforeTheListsAreRead)
{
    HLNIntentAndNavigationFilter filter;
    plat::LogCapture log;
    plat::UrlRequest request(url("file:///app/www/index.html"));
    EXPECT_EQ(filter.shouldOverrideLoadWithRequest(request, static_cast<int>(plat::NavigationType::Other)), std::optional<bool>(false));
    EXPECT_TRUE(log.contains("ERROR Internal navigation rejected"));
}

TEST_F(HLNIntentAndNavigationFilterTest, MegabyteUrlsAreDecided)
{
    auto filter = filterWith("<allow-navigation href='*://*/*.html'/><allow-intent href='data:*'/>"
                             "<allow-intent href='https://*/*a*b*.png'/>");
    ASSERT_TRUE(filter);
    const std::string filler(1 << 20, 'a');
    EXPECT_EQ(filter->filterUrl(url("data:text/html;base64," + filler)), HLNFilterValue::IntentAllowed);
    EXPECT_EQ(filter->filterUrl(url("https://example.com/" + filler + ".html")), HLNFilterValue::NavigationAllowed);
    EXPECT_EQ(filter->filterUrl(url("https://example.com/" + filler + "b.png")), HLNFilterValue::IntentAllowed);
    EXPECT_EQ(filter->filterUrl(url("https://example.com/" + filler + ".png")), HLNFilterValue::NothingAllowed);
}

TEST_F(HLNIntentAndNavigationFilterTest, ExampleAppLoadsItsLoopbackOriginUnderTheFilter)
{
    const std::string config = std::string(HOLLIN_SOURCE_DIR) + "/examples/showcase/config.xml";
    HLNConfigParser parser;
    ASSERT_TRUE(plat::XmlSaxParser::parseFile(config, parser));
    EXPECT_EQ(parser.pluginsDict().at("intentandnavigationfilter"), "HLNIntentAndNavigationFilter");
    // The keyboard plugin starts with the app too: its events come without a call.
    EXPECT_EQ(parser.startupPluginNames(),
              (std::vector<std::string>{"intentandnavigationfilter", "keyboard", "showcase"}));

    auto filter = filterReading(config);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->filterUrl(url("http://localhost:8080/app/www/index.html")), HLNFilterValue::NavigationAllowed);
    EXPECT_EQ(filter->filterUrl(url("http://localhost:8081/")), HLNFilterValue::NothingAllowed);
    EXPECT_EQ(filter->filterUrl(url("https://example.com/")), HLNFilterValue::NothingAllowed);
}

}  // namespace
