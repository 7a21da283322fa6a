// The default engine on WebKitGTK under Xvfb: a real page from a file URL calls the Echo
// plugin through the "hlb" road (queued commands, a frame navigation to "hlb", the
// native fetch) and receives the answers; a frame from another origin (a second server
// on another loopback address) that sends frames to "hlb" makes the engine fetch
// nothing. Every wait is bounded.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewEngine.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "HollinLib/HLNPlugin.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewFactoryGtk.h"
#include "tests/e2e/OtherOriginServer.h"
#include "tests/support/FakeHost.h"
#include "tests/support/GLibTestLoop.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> limit = 20s)
{
    return hln::test::runUntil(done, limit);
}

// Lets every navigation load (the other origin's frame, here), as the navigation filter
// would with that origin allowed.
class AllowEveryLoad : public HLNPlugin {
public:
    std::string className() const override { return "AllowEveryLoad"; }
    std::optional<bool> shouldOverrideLoadWithRequest(const plat::UrlRequest&, int) override { return true; }
};

// A fixture app's page with the example's bridge script beside it, shown by the default
// engine of a test host.
class UIWebViewEngineE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "needs a display: run under xvfb-run";
        plat::setClock(std::make_shared<plat::SystemClock>());
        plat::mainQueue().attachToGLib();
        ASSERT_TRUE(plat::WebViewFactoryGtk::install());
        data = hln::test::makeTempDir();
        plat::WebSession::shared().setStorageDirectories(data + "/WebKit", data + "/Caches/WebKit");

        HLNUserAgentUtil::resetForTesting();
        plat::UserDefaults::standard().registerDefaults({{"UserAgent", "HollinE2E/1.0"}});
        host = hln::test::FakeHost::createWithEngine(HLNUIWebViewEngine::kClassName, [](HLNPluginFactoryRegistry& registry) {
            registry.registerEngineFactory(HLNUIWebViewEngine::kClassName, HLNUIWebViewEngine::initWithFrame);
        });
        engine = std::dynamic_pointer_cast<HLNUIWebViewEngine>(host->webViewEngine());
        ASSERT_TRUE(engine);
        pageLoadObserver = plat::NotificationCenter::defaultCenter().addObserver(
            HLNPageDidLoadNotification, engine->engineWebView().get(), [this](const plat::Notification&) { ++pageLoads; });
        HLNUserAgentUtil::acquireLock([this](std::int64_t granted) { host->lockToken = granted; });
    }

    void TearDown() override
    {
        engine.reset();
        host.reset();
        runUntil([] { return false; }, 0.1s);
    }

    // Copies the fixture app's www folder and the example bridge script; the page's file URL.
    plat::Url installPage(const std::string& app)
    {
        fs::path www = fs::path(data) / "www";
        fs::copy(fs::path(HOLLIN_SOURCE_DIR) / "tests/fixtures/apps" / app / "www", www, fs::copy_options::recursive);
        fs::copy_file(fs::path(HOLLIN_SOURCE_DIR) / "examples/showcase/www/hollin.js", www / "hollin.js");
        return *plat::Url::fileUrl((www / "index.html").string());
    }

    // Loads `url` and waits for the page's verdict in its title ("failed:..." or `prefix`...).
    std::string runPage(const std::string& url, const std::string& prefix)
    {
        auto parsed = plat::Url::parse(url);
        EXPECT_TRUE(parsed);
        if (!parsed)
            return {};
        engine->loadRequest(plat::UrlRequest(*parsed, plat::UrlRequest::CachePolicy::UseProtocolCachePolicy, 20));
        auto title = [&] { return engine->webView()->title().value_or(""); };
        EXPECT_TRUE(runUntil([&] { return title().rfind(prefix, 0) == 0 || title().rfind("failed:", 0) == 0; })) << title();
        return title();
    }

    std::string data;
    std::shared_ptr<hln::test::FakeHost> host;
    std::shared_ptr<HLNUIWebViewEngine> engine;
    int pageLoads = 0;
    plat::ObserverToken pageLoadObserver;
};

TEST_F(UIWebViewEngineE2ETest, APageCallsEchoThroughTheHlbRoadAndGetsTheAnswers)
{
    plat::Url url = installPage("hlb-echo");
    EXPECT_EQ(runPage(url.absoluteString(), "echo:"), R"(echo:"hello from hlb"|{"n":42})");
    EXPECT_EQ(pageLoads, 1);  // the hlb frame navigations are no page loads
    EXPECT_EQ(host->lockToken, 0);
    EXPECT_EQ(engine->webView()->url(), url.absoluteString());
    EXPECT_EQ(engine->webView()->userAgent(), "HollinE2E/1.0");
}

TEST_F(UIWebViewEngineE2ETest, AFrameFromAnotherOriginThatSignalsMakesTheEngineFetchNothing)
{
    host->factories().registerClass<AllowEveryLoad>("AllowEveryLoad");
    host->mapService("AllowEveryLoad", "AllowEveryLoad");
    ASSERT_TRUE(host->getCommandInstance("AllowEveryLoad"));
    plat::Url url = installPage("hlb-frames");
    hln::test::OtherOriginServer otherOrigin((fs::path(data) / "www").string());

    std::string query = "?frame=" + plat::Url::percentEncode(otherOrigin.url("frame.html"), plat::Url::CharacterSet::QueryValueAllowed);
    // No fetch while only the other origin signalled; the page's own call afterwards is answered.
    EXPECT_EQ(runPage(url.absoluteString() + query, "fetches:"), R"(fetches:0|echo:"own call")");
    EXPECT_EQ(pageLoads, 1);
}

// A file page of the default engine reads its own files and is refused every other file.
// With `startProcessesEarly`, a web process starts before the engine names its folders:
// the page must not get that process, which would read files by no folders at all.
void expectFileReadsLimitedToTheApp(bool startProcessesEarly)
{
    ASSERT_TRUE(hln::test::installWebKitGtk(hln::test::makeTempDir()));
    if (startProcessesEarly) {
        ASSERT_TRUE(plat::WebViewFactoryGtk::install(true));
    }
    // The application bundle, and a file in a folder beside it.
    const fs::path root = hln::test::makeTempDir();
    fs::copy(fs::path(HOLLIN_SOURCE_DIR) / "tests/fixtures/apps/file-reads", root / "app", fs::copy_options::recursive);
    fs::create_directories(root / "elsewhere");
    std::ofstream(root / "elsewhere" / "secret.txt") << "secret\n";
    plat::Bundle::setMain((root / "app").string());

    auto host = hln::test::FakeHost::createWithEngine(HLNUIWebViewEngine::kClassName, [](HLNPluginFactoryRegistry& registry) {
        registry.registerEngineFactory(HLNUIWebViewEngine::kClassName, HLNUIWebViewEngine::initWithFrame);
    });
    auto engine = std::dynamic_pointer_cast<HLNUIWebViewEngine>(host->webViewEngine());
    ASSERT_TRUE(engine);
    plat::LogCapture log;
    const std::string elsewhere = plat::Url::fileUrl((root / "elsewhere" / "secret.txt").string())->absoluteString();
    auto url = plat::Url::parse(plat::Url::fileUrl((root / "app" / "www" / "index.html").string())->absoluteString() + "#"
                                + plat::Url::percentEncode(elsewhere, plat::Url::CharacterSet::Unreserved));
    ASSERT_TRUE(url);
    engine->loadRequest(plat::UrlRequest(*url));
    auto title = [&] { return engine->webView()->title().value_or(""); };
    ASSERT_TRUE(runUntil([&] { return title().starts_with("read "); })) << title();

    EXPECT_EQ(title(), "read own:own file/own file|hostname:refused/refused|elsewhere:refused/refused origin file://");
    EXPECT_TRUE(log.contains("WebView: refused to read file:///etc/hostname: it is outside the application's folders"));
    EXPECT_TRUE(log.contains("WebView: refused to read " + elsewhere));

    engine.reset();
    host.reset();
    plat::Bundle::setMain({});
    runUntil([] { return false; }, 0.1s);
}

TEST(UIWebViewEngineFileReadsE2ETest, AFilePageReadsItsOwnFilesAndIsRefusedEveryOtherFile)
{
    if (!hln::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    expectFileReadsLimitedToTheApp(false);
}

TEST(UIWebViewEngineFileReadsE2ETest, AWebProcessStartedBeforeTheFoldersWereNamedIsNotTheFilePages)
{
    if (!hln::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    expectFileReadsLimitedToTheApp(true);
}

}  // namespace
