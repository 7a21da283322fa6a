#pragma once
// The streaming media plugin (service "StreamingMedia", with the file plugin as "File") on
// a real host view controller in a key window. The test's own folder holds the application
// container ("container") and whatever else the test makes. Subclasses set up what the
// plugin meets (the media backend) in prepare(), before the host starts. Test thread (the
// main thread).
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Plugins/file/HLNFile.h"
#include "Plugins/streaming-media/StreamingMedia.h"
#include "platform/foundation/AppDirs.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace hln::test {

class StreamingMediaHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::weakly_canonical(makeTempDir()).string();
        dirs = plat::AppDirs::create("org.hollin.streamingtest", folder + "/container");
        ASSERT_TRUE(dirs);
        plat::AppDirs::setCurrent(dirs);
        prepare();
        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<HLNFile>(HLNFile::kClassName);
        fixture->factories().registerClass<StreamingMedia>(StreamingMedia::kClassName);
        fixture->writeConfig(HostViewControllerFixture::feature("File", HLNFile::kClassName, true)
                             + HostViewControllerFixture::feature("StreamingMedia", StreamingMedia::kClassName, false));
        fixture->start();
        plugin = fixture->plugin<StreamingMedia>("StreamingMedia");
        ASSERT_TRUE(plugin);
    }

    virtual void prepare() {}

    void play(const std::string& action, HLNValue url, HLNValue options, const std::string& id)
    {
        fixture->call("StreamingMedia", action, HLNValue::array({std::move(url), std::move(options)}), id);
    }

    std::vector<std::pair<int, HLNValue>> answers(const std::string& id) { return fixture->answersFor(id); }

    std::string folder;
    std::shared_ptr<const plat::AppDirs> dirs;
    std::unique_ptr<HostViewControllerFixture> fixture;
    std::shared_ptr<StreamingMedia> plugin;
};

}  // namespace hln::test
