#pragma once
// A test fixture for end-to-end tests of the desktop backend (GTK 4 under Xvfb), on top
// of the headless platform of PlatformFixture: GTK is initialised (the test is skipped
// when there is no display at all), time is real, and the main bundle is a fresh
// folder whose Info.plist names the application. Main thread only.
#include <gtk/gtk.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "tests/support/PlatformFixture.h"

namespace hln::test {

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "no display: end-to-end tests run under xvfb-run";
        g_setenv("GSK_RENDERER", "cairo", FALSE);
        g_setenv("GTK_A11Y", "none", FALSE);
        ASSERT_TRUE(gtk_init_check()) << "GTK cannot open the display";
        plat::setClock(std::make_shared<plat::SystemClock>());
        bundleDir = makeTempDir();
        writeInfoPlist("org.hollin.e2e.desktop", "Hollin Desktop Test");
    }

    void writeInfoPlist(const std::string& identifier, const std::string& displayName)
    {
        std::ofstream(bundleDir + "/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
            << "<key>CFBundleDisplayName</key><string>" << displayName << "</string></dict></plist>\n";
        plat::Bundle::setMain(bundleDir);
    }

    // Runs the default main context (outside any application) until `done` holds or
    // 5 s passed; tells whether it held.
    static bool spinUntil(const std::function<bool()>& done)
    {
        const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        while (!done() && g_get_monotonic_time() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        return done();
    }

    std::string bundleDir;
};

}  // namespace hln::test
