#pragma once
// A fixture for end-to-end tests of web views on the real WebKitGTK (under Xvfb): the
// test is skipped without a display; the WebKitGTK platform is installed with the web
// session's folders in a folder of the test suite's own (removed after the suite); after
// each test WebKit is given a moment to finish what the test's views left behind; and
// script is evaluated with its answer waited for. Main thread only.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/web/WebView.h"
#include "tests/support/GLibTestLoop.h"

namespace hln::test {

class WebKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hollin-webkit-e2e-XXXXXX").string();
        s_storage = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        if (!s_storage.empty())
            std::filesystem::remove_all(s_storage, ec);
        s_storage.clear();
    }

    void SetUp() override
    {
        if (!hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run";
        ASSERT_FALSE(s_storage.empty()) << "no folder for the web session";
        ASSERT_TRUE(installWebKitGtk(s_storage));
    }

    void TearDown() override { runUntil([] { return false; }, std::chrono::milliseconds(100)); }

    // Evaluates `script` in `view` and waits (20 s at most) for its answer, which never
    // comes inside the call; none when it did not come.
    static std::optional<plat::JavaScriptResult> evaluate(plat::WebView& view, const std::string& script)
    {
        std::optional<plat::JavaScriptResult> result;
        view.evaluateJavaScript(script, [&](const plat::JavaScriptResult& r) { result = r; });
        EXPECT_FALSE(result) << "the completion never comes inside the call";
        runUntil([&] { return result.has_value(); });
        return result;
    }

    static inline std::string s_storage;
};

}  // namespace hln::test
