// The default engine on WebKitGTK under Xvfb: a real page from a file URL calls the Echo
// plugin through the "hlb" road (queued commands, a frame navigation to "hlb", the
// native fetch) and receives the answers. Every wait is bounded.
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
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewFactoryGtk.h"
#include "tests/support/FakeHost.h"
#include "tests/support/GLibTestLoop.h"
#include "tests/support/PlatformFixture.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> limit = 20s)
{
    return hln::test::runUntil(done, limit);
}

TEST(UIWebViewEngineE2ETest, APageCallsEchoThroughTheHlbRoadAndGetsTheAnswers)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    plat::setClock(std::make_shared<plat::SystemClock>());
    plat::mainQueue().attachToGLib();
    ASSERT_TRUE(plat::WebViewFactoryGtk::install());
    std::string data = hln::test::makeTempDir();
    plat::WebSession::shared().setStorageDirectories(data + "/WebKit", data + "/Caches/WebKit");

    // The fixture page with the example's bridge script beside it.
    fs::path www = fs::path(data) / "www";
    fs::create_directories(www);
    fs::copy_file(fs::path(HOLLIN_SOURCE_DIR) / "tests/fixtures/apps/hlb-echo/www/index.html", www / "index.html");
    fs::copy_file(fs::path(HOLLIN_SOURCE_DIR) / "examples/showcase/www/hollin.js", www / "hollin.js");

    HLNUserAgentUtil::resetForTesting();
    plat::UserDefaults::standard().registerDefaults({{"UserAgent", "HollinE2E/1.0"}});
    auto host = hln::test::FakeHost::createWithEngine(HLNUIWebViewEngine::kClassName, [](HLNPluginFactoryRegistry& registry) {
        registry.registerEngineFactory(HLNUIWebViewEngine::kClassName, HLNUIWebViewEngine::initWithFrame);
    });
    auto engine = std::dynamic_pointer_cast<HLNUIWebViewEngine>(host->webViewEngine());
    ASSERT_TRUE(engine);
    int pageLoads = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        HLNPageDidLoadNotification, engine->engineWebView().get(), [&](const plat::Notification&) { ++pageLoads; });
    HLNUserAgentUtil::acquireLock([&](std::int64_t granted) { host->lockToken = granted; });

    auto url = plat::Url::fileUrl((www / "index.html").string());
    ASSERT_TRUE(url);
    engine->loadRequest(plat::UrlRequest(*url, plat::UrlRequest::CachePolicy::UseProtocolCachePolicy, 20));
    auto title = [&] { return engine->webView()->title().value_or(""); };
    ASSERT_TRUE(runUntil([&] { return title().rfind("echo:", 0) == 0 || title().rfind("failed:", 0) == 0; })) << title();

    EXPECT_EQ(title(), R"(echo:"hello from hlb"|{"n":42})");
    EXPECT_EQ(pageLoads, 1);  // the hlb frame navigations are no page loads
    EXPECT_EQ(host->lockToken, 0);
    EXPECT_EQ(engine->webView()->url(), url->absoluteString());
    EXPECT_EQ(engine->webView()->userAgent(), "HollinE2E/1.0");

    engine.reset();
    host.reset();
    runUntil([] { return false; }, 0.1s);
}

TEST(UIWebViewEngineE2ETest, AFilePageReadsItsOwnFilesAndIsRefusedEveryOtherFile)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    ASSERT_TRUE(hln::test::installWebKitGtk(hln::test::makeTempDir()));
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

}  // namespace
