#pragma once
// The capture plugin (service "Capture", with the file plugin as "File") on a real host
// view controller in a key window, with an application container of the test's own.
// Subclasses set up what the plugin meets (devices, album) in prepare(), before the host
// starts. Test thread (the main thread).
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Plugins/file/HLNFile.h"
#include "Plugins/media-capture/HLNCapture.h"
#include "platform/foundation/AppDirs.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace hln::test {

class CaptureHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = std::filesystem::weakly_canonical(makeTempDir()).string();
        dirs = plat::AppDirs::create("org.hollin.capturetest", container);
        ASSERT_TRUE(dirs);
        plat::AppDirs::setCurrent(dirs);
        prepare();
        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<HLNFile>(HLNFile::kClassName);
        fixture->factories().registerClass<HLNCapture>(HLNCapture::kClassName);
        fixture->writeConfig(HostViewControllerFixture::feature("File", HLNFile::kClassName, true)
                             + HostViewControllerFixture::feature("Capture", HLNCapture::kClassName, false));
        fixture->start();
        plugin = fixture->plugin<HLNCapture>("Capture");
        ASSERT_TRUE(plugin);
    }

    virtual void prepare() {}

    // The view controller on top of the host's presentation stack.
    std::shared_ptr<plat::ViewController> topScreen()
    {
        return std::static_pointer_cast<plat::ViewController>(fixture->host().shared_from_this())
            ->topPresentedViewController();
    }

    std::string container;
    std::shared_ptr<const plat::AppDirs> dirs;
    std::unique_ptr<HostViewControllerFixture> fixture;
    std::shared_ptr<HLNCapture> plugin;
};

}  // namespace hln::test
