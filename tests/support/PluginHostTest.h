#pragma once
// One plugin (with the file plugin as "File") on a real host view controller in a key
// window, with a folder and an application container of the test's own: the container is
// the folder itself, or a subfolder of it when the test keeps other files beside it.
// Subclasses name the service, the application and the container, and set up what the
// plugin meets (devices, media backend, album) in prepare(), before the host starts.
// Test thread (the main thread).
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "Plugins/file/HLNFile.h"
#include "platform/foundation/AppDirs.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace hln::test {

template <typename Plugin>
class PluginHostTest : public ::testing::Test {
protected:
    // containerName: the container's subfolder in the test's folder; empty for the folder itself.
    PluginHostTest(std::string service, std::string applicationId, std::string containerName = {})
        : m_service(std::move(service)), m_applicationId(std::move(applicationId)),
          m_containerName(std::move(containerName))
    {
    }

    void SetUp() override
    {
        folder = std::filesystem::weakly_canonical(makeTempDir()).string();
        const std::string container = m_containerName.empty() ? folder : folder + "/" + m_containerName;
        dirs = plat::AppDirs::create(m_applicationId, container);
        ASSERT_TRUE(dirs);
        plat::AppDirs::setCurrent(dirs);
        prepare();
        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<HLNFile>(HLNFile::kClassName);
        fixture->factories().registerClass<Plugin>(Plugin::kClassName);
        fixture->writeConfig(HostViewControllerFixture::feature("File", HLNFile::kClassName, true)
                             + HostViewControllerFixture::feature(m_service, Plugin::kClassName, false));
        fixture->start();
        plugin = fixture->plugin<Plugin>(m_service);
        ASSERT_TRUE(plugin);
    }

    virtual void prepare() {}

    std::string folder;
    std::shared_ptr<const plat::AppDirs> dirs;
    std::unique_ptr<HostViewControllerFixture> fixture;
    std::shared_ptr<Plugin> plugin;

private:
    std::string m_service;
    std::string m_applicationId;
    std::string m_containerName;
};

}  // namespace hln::test
