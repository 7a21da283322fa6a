#include "Plugins/device/HLNDevice.h"

#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::FakeHost;

// A fresh host (as after a restart) that knows the plugin as the service "Device".
std::shared_ptr<FakeHost> makeHost()
{
    auto host = FakeHost::create();
    host->factories().registerClass<HLNDevice>("HLNDevice");
    host->mapService("Device", "HLNDevice");
    return host;
}

// The device information one getDeviceInfo call answers, checked to come as one closed
// OK result.
HLNValue deviceInfo(FakeHost& host)
{
    const std::size_t before = host.page().callbacks().size();
    host.deliverBatch(R"([["Device1","Device","getDeviceInfo",[]]])");
    EXPECT_EQ(host.page().callbacks().size(), before + 1);
    if (host.page().callbacks().size() != before + 1)
        return nullptr;
    const auto& callback = host.page().callbacks().back();
    EXPECT_EQ(callback.callbackId, "Device1");
    EXPECT_EQ(callback.status, 1);
    EXPECT_EQ(callback.keepCallback, 0);
    return callback.message;
}

std::string storedIdentifier()
{
    return plat::UserDefaults::standard().string(HLNDevice::kUniqueIdentifierKey).value_or("(none)");
}

TEST(HLNDeviceTest, AnswersTheSevenKeysFromFixedTextsTheRunningSystemAndTheMachine)
{
    plat::Device::current().setMachine("aarch64");
    plat::Device::current().setOsVersion("24.04");
    plat::Device::current().setPlatformVersion("13.4");  // the emulated version is not the page's
    auto host = makeHost();
    const HLNValue info = deviceInfo(*host);
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info.size(), 7u) << info.dump();
    EXPECT_EQ(info.value("manufacturer", ""), "Apple");
    EXPECT_EQ(info.value("platform", ""), "iOS");
    EXPECT_EQ(info.value("model", ""), "aarch64");
    EXPECT_EQ(info.value("version", ""), "24.04");
    EXPECT_EQ(info.value("hollin", ""), "4.5.3");
    ASSERT_TRUE(info.contains("isVirtual") && info["isVirtual"].is_boolean());
    EXPECT_FALSE(info["isVirtual"].get<bool>());
    // A version-4 UUID in upper-case text, and the one now stored.
    const std::string uuid = info.value("uuid", "");
    EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << uuid;
    EXPECT_EQ(storedIdentifier(), uuid);

    // Unchanged, the model is the real machine identifier and the version the running system's.
    plat::Device::current().reset();
    const HLNValue real = deviceInfo(*host);
    EXPECT_EQ(real.value("model", ""), plat::Device::machineFromSystem());
    EXPECT_EQ(real.value("version", ""), plat::Device::osVersionFromFiles({"/etc/os-release", "/usr/lib/os-release"}));
    EXPECT_NE(real.value("version", ""), "");
}

TEST(HLNDeviceTest, TheIdentifierIsMadeOnceAndKeptWhileTheDefaultsLast)
{
    auto host = makeHost();
    EXPECT_EQ(storedIdentifier(), "(none)");  // nothing before the first call
    const std::string first = deviceInfo(*host).value("uuid", "");
    EXPECT_EQ(deviceInfo(*host).value("uuid", ""), first);

    // Removed from the defaults, the next call makes and stores another one.
    plat::UserDefaults::standard().remove(HLNDevice::kUniqueIdentifierKey);
    const std::string second = deviceInfo(*host).value("uuid", "");
    EXPECT_NE(second, first);
    EXPECT_EQ(second.size(), 36u);
    EXPECT_EQ(storedIdentifier(), second);

    // A value stored earlier is answered as it is, whatever its form.
    for (const char* stored : { "not-a-uuid", "", "3f2504e0-4f89-11d3-9a0c-0305e82c3301" }) {
        plat::UserDefaults::standard().set(HLNDevice::kUniqueIdentifierKey, stored);
        EXPECT_EQ(deviceInfo(*host).value("uuid", "(missing)"), stored);
        EXPECT_EQ(storedIdentifier(), stored);
    }
}

TEST(HLNDeviceTest, TheIdentifierSurvivesARestart)
{
    const auto dirs = plat::AppDirs::create("org.hollin.test.device", hln::test::makeTempDir());
    ASSERT_TRUE(dirs);
    plat::AppDirs::setCurrent(dirs);
    const std::string first = deviceInfo(*makeHost()).value("uuid", "");
    ASSERT_EQ(first.size(), 36u);
    // On disk at once.
    EXPECT_EQ(plat::UserDefaults(dirs->userDefaultsPath()).string(HLNDevice::kUniqueIdentifierKey), first);

    // A new run: the defaults are read again from the container, with a new host.
    plat::AppDirs::setCurrent(nullptr);
    EXPECT_EQ(storedIdentifier(), "(none)");
    plat::AppDirs::setCurrent(dirs);
    EXPECT_EQ(deviceInfo(*makeHost()).value("uuid", ""), first);
}

}  // namespace
