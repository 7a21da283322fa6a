// The first real end-to-end bridge: the WKWebView engine on WebKitGTK under Xvfb loads
// a fixture page from its loopback origin (a free port); the page calls the Echo test
// plugin through the "hollin" message handler and gets the answers through
// nativeCallback, a string and then bytes. The page's verdict is its title. Every
// wait is bounded.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactoryGtk.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"

using namespace std::chrono_literals;

namespace {

bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> limit = 30s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

TEST(HLNWKWebViewEngineE2ETest, PageCallsEchoThroughHollinAndReadsTheAnswers)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    plat::setClock(std::make_shared<plat::SystemClock>());
    plat::mainQueue().attachToGLib();
    ASSERT_TRUE(plat::WebViewFactoryGtk::install());
    const std::string storage = hln::test::makeTempDir();
    plat::WebSession::shared().setStorageDirectories(storage + "/WebKit", storage + "/Caches/WebKit");

    // The fixture app with the example's page-side bridge script.
    const std::string bundle = hln::test::makeTempDir() + "/bridge app";
    std::filesystem::copy(std::string(HOLLIN_SOURCE_DIR) + "/tests/fixtures/apps/bridge", bundle,
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(std::string(HOLLIN_SOURCE_DIR) + "/examples/hello/www/hollin.js",
                               bundle + "/www/hollin.js");

    auto host = hln::test::FakeHost::create();
    host->bundleValue = std::make_shared<plat::Bundle>(bundle);
    auto engine = HLNWKWebViewEngine::initWithFrame({{0, 0}, {320, 480}}, 0);
    ASSERT_TRUE(engine && engine->isServing());
    host->engineOverride = engine;
    host->registerPluginWithClassName(engine, HLNWKWebViewEngine::kClassName);

    engine->loadRequest(plat::UrlRequest(*plat::Url::fileUrl(bundle + "/www/index.html")));
    auto title = [&] { return engine->wkWebView()->title().value_or(""); };
    ASSERT_TRUE(runUntil([&] { return title().starts_with("PASS") || title().starts_with("FAIL"); })) << title();
    EXPECT_EQ(title(), "PASS " + engine->loopbackOrigin());
    EXPECT_EQ(host->page().journal, (std::vector<std::string>{"echo:Echo1", "echo:Echo2"}));

    host->engineOverride.reset();
    engine.reset();
    host.reset();
    runUntil([] { return false; }, 0.1s);
}

}  // namespace
