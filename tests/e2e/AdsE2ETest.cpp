// The creative view on the real WebKitGTK: what an ad may reach of the application.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/ads/AdCreativeView.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewFactory.h"
#include "tests/support/GLibTestLoop.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/RecordingWebViewDelegate.h"

namespace {

using namespace std::chrono_literals;

class AdsE2ETest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hollin-ads-e2e-XXXXXX").string();
        s_storage = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        if (!s_storage.empty())
            std::filesystem::remove_all(s_storage, ec);
    }

    void SetUp() override
    {
        if (!hln::test::hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run";
        ASSERT_TRUE(hln::test::installWebKitGtk(s_storage));
    }

    void TearDown() override { hln::test::runUntil([] { return false; }, 0.1s); }

    static std::optional<plat::JavaScriptResult> evaluate(plat::WebView& view, const std::string& script)
    {
        std::optional<plat::JavaScriptResult> result;
        view.evaluateJavaScript(script, [&](const plat::JavaScriptResult& r) { result = r; });
        hln::test::runUntil([&] { return result.has_value(); });
        return result;
    }

    static inline std::string s_storage;
};

TEST_F(AdsE2ETest, TheCreativeReachesNeitherTheHostsSessionNorTheBridgeNorTheDesktop)
{
    const std::string origin = "http://127.0.0.1:9/";
    plat::Ad ad;
    ad.id = "e2e";
    ad.html = "<html><body><script>document.cookie = 'adcookie=1';</script><p id=c>creative</p></body></html>";
    ad.baseUrl = origin;
    std::vector<std::string> clicks;
    auto creative = plat::AdCreativeView::create(ad, [&](const std::string& url) { clicks.push_back(url); });
    ASSERT_TRUE(hln::test::runUntil([&] { return creative->hasLoaded(); }));

    auto inCreative = evaluate(*creative->webView(), "String(document.cookie) + '|' + typeof (window.webkit && window.webkit.messageHandlers)");
    ASSERT_TRUE(inCreative && !inCreative->error);
    EXPECT_EQ(inCreative->value, "adcookie=1|undefined");

    // A view of the host's session on the same origin does not see the creative's cookie.
    auto delegate = std::make_shared<hln::test::RecordingWebViewDelegate>();
    plat::WebViewConfiguration hostConfiguration;
    hostConfiguration.servesAppSchemes = true;
    auto host = plat::WebViewFactory::shared()->createWebView(hostConfiguration);
    host->setNavigationDelegate(delegate);
    host->loadHTMLString("<html><body>host</body></html>", origin);
    ASSERT_TRUE(hln::test::runUntil([&] { return !delegate->events.empty() && delegate->events.back() == "finish"; }));
    auto inHost = evaluate(*host, "String(document.cookie)");
    ASSERT_TRUE(inHost && !inHost->error);
    EXPECT_EQ(inHost->value.get<std::string>().find("adcookie"), std::string::npos);

    // A navigation the creative starts by script, and app-scheme and file loads, go nowhere.
    plat::LogCapture log;
    evaluate(*creative->webView(), "location.href = 'https://advertiser.invalid/auto'; 1");
    evaluate(*creative->webView(), "location.href = 'hlnfile://localhost/persistent/x'; 1");
    evaluate(*creative->webView(), "location.href = 'file:///etc/hostname'; 1");
    EXPECT_TRUE(hln::test::runUntil([&] { return log.contains("a navigation in the creative was refused"); }, 5s));
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(plat::Application::shared()->openedURLs().empty());
    auto still = evaluate(*creative->webView(), "document.getElementById('c').textContent");
    ASSERT_TRUE(still && !still->error);
    EXPECT_EQ(still->value, "creative");
}

}  // namespace
