#pragma once
// A test fixture for end-to-end tests of the desktop backend (GTK 4 under Xvfb), on top
// of the headless platform of PlatformFixture: GTK is initialised (the test is skipped
// when there is no display at all), time is real, and the main bundle is a fresh
// folder whose Info.plist names the application. Main thread only.
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/GRef.h"
#include "platform/gtk/WidgetSnapshot.h"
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

    // The colour (0xRRGGBB) of the widget's pixel at (x, y), as drawn.
    static std::uint32_t drawnColour(GtkWidget* widget, int x, int y)
    {
        std::string error;
        plat::GRef<GdkTexture> texture = plat::gtk::WidgetSnapshot::render(widget, error);
        if (!texture)
            return 0xdeadbeef;
        const int width = gdk_texture_get_width(texture.get());
        std::vector<std::uint8_t> pixels(std::size_t(width) * gdk_texture_get_height(texture.get()) * 4);
        gdk_texture_download(texture.get(), pixels.data(), std::size_t(width) * 4);
        const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];  // B, G, R, A
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }

    // Each channel within 24 of the wanted one.
    static bool near(std::uint32_t colour, std::uint32_t wanted)
    {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(int((colour >> shift) & 0xff) - int((wanted >> shift) & 0xff)) > 24)
                return false;
        }
        return true;
    }

    std::string bundleDir;
};

}  // namespace hln::test
