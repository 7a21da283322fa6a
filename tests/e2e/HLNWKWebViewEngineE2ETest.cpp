// The first real end-to-end bridge: the WKWebView engine on WebKitGTK under Xvfb loads
// a fixture page from its loopback origin (a free port); the page calls the Echo test
// plugin through the "hollin" message handler and gets the answers through
// nativeCallback, a string and then bytes. The page's verdict is its title. A second
// page has its alert and confirm panels answered through the engine's UI delegate and
// tries a navigation the policy refuses. Every wait is bounded.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewUIDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactoryGtk.h"
#include "tests/support/FakeHost.h"
#include "tests/support/GLibTestLoop.h"
#include "tests/support/PlatformFixture.h"

using namespace std::chrono_literals;

namespace {

using hln::test::runUntil;

class HLNWKWebViewEngineE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hln::test::hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run";
        ASSERT_TRUE(hln::test::installWebKitGtk(hln::test::makeTempDir()));
    }

    void TearDown() override
    {
        HLNWKWebViewUIDelegate::setPresenter(nullptr);
        if (host)
            host->engineOverride.reset();
        engine.reset();
        host.reset();
        runUntil([] { return false; }, 0.1s);
    }

    // Copies the fixture app (with the example's page-side bridge script) to a folder
    // whose name needs encoding, and starts the engine on it from its start page.
    void startApp(const std::string& fixture)
    {
        bundle = hln::test::makeTempDir() + "/" + fixture + " app";
        std::filesystem::copy(std::string(HOLLIN_SOURCE_DIR) + "/tests/fixtures/apps/" + fixture, bundle,
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(std::string(HOLLIN_SOURCE_DIR) + "/examples/showcase/www/hollin.js",
                                   bundle + "/www/hollin.js");
        host = hln::test::FakeHost::create();
        host->bundleValue = std::make_shared<plat::Bundle>(bundle);
        engine = HLNWKWebViewEngine::initWithFrame({{0, 0}, {320, 480}}, 0);
        ASSERT_TRUE(engine && engine->isServing());
        host->engineOverride = engine;
        host->registerPluginWithClassName(engine, HLNWKWebViewEngine::kClassName);
        engine->loadRequest(plat::UrlRequest(*plat::Url::fileUrl(bundle + "/www/index.html")));
    }

    std::string title() const { return engine->wkWebView()->title().value_or(""); }

    std::string bundle;
    std::shared_ptr<hln::test::FakeHost> host;
    std::shared_ptr<HLNWKWebViewEngine> engine;
};

TEST_F(HLNWKWebViewEngineE2ETest, PageCallsEchoThroughHollinAndReadsTheAnswers)
{
    startApp("bridge");
    ASSERT_TRUE(runUntil([&] { return title().starts_with("PASS") || title().starts_with("FAIL"); })) << title();
    EXPECT_EQ(title(), "PASS " + engine->loopbackOrigin());
    EXPECT_EQ(host->page().journal, (std::vector<std::string>{"echo:Echo1", "echo:Echo2"}));
}

TEST_F(HLNWKWebViewEngineE2ETest, PanelsAreAnsweredLaterAndARefusedNavigationNeverLoads)
{
    // The presenter answers on a later turn of the main loop, as a person would: the
    // alert with OK, the first confirm with OK, the second with Cancel.
    std::vector<std::string> shown;
    HLNWKWebViewUIDelegate::setPresenter([&](const HLNWKWebViewUIDelegate::Panel& panel, auto answer) {
        shown.push_back(panel.message);
        const std::size_t button = panel.message == "second?" ? 1 : 0;
        plat::mainQueue().post([answer, button] { answer(button, std::nullopt); });
        return true;
    });
    std::vector<std::string> offered;
    auto observer = plat::NotificationCenter::defaultCenter().addObserver(
        HLNPluginHandleOpenURLNotification, nullptr,
        [&](const plat::Notification& n) { offered.push_back(std::any_cast<plat::Url>(n.object).absoluteString()); });

    startApp("panels");
    ASSERT_TRUE(runUntil([&] { return !offered.empty(); })) << title();
    EXPECT_EQ(shown, (std::vector<std::string>{"hello", "first?", "second?"}));
    EXPECT_EQ(title(), "answered true false");
    EXPECT_EQ(offered, std::vector<std::string>{"https://example.invalid/refused"});
    // A grace time for a wrongful start: the page stays where it is.
    runUntil([] { return false; }, 0.5s);
    EXPECT_TRUE(engine->URL() && engine->URL()->absoluteString().starts_with(engine->loopbackOrigin()));
    EXPECT_EQ(title(), "answered true false");
}

}  // namespace
