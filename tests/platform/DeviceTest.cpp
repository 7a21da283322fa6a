#include <sys/utsname.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "tests/support/ScopedEnvironment.h"

using plat::Device;

TEST(Device, EmulatedAnswersHaveDefaultsThatTestsCanChange)
{
    Device& device = Device::current();
    device.reset();
    EXPECT_EQ(device.systemVersion(), "12.0");
    EXPECT_EQ(device.model(), "Linux");
    EXPECT_TRUE(device.isMultitaskingSupported());
    EXPECT_EQ(device.webKitVersion(), "");
    // The machine identifier is the real one.
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(device.machine(), names.machine);
    EXPECT_FALSE(device.machine().empty());

    device.setSystemVersion("13.4");
    device.setModel("Tablet");
    device.setMachine("arm64");
    device.setWebKitVersion("2.42.1");
    device.setLocaleIdentifier("fr_FR");
    EXPECT_EQ(device.systemVersion(), "13.4");
    EXPECT_EQ(device.model(), "Tablet");
    EXPECT_EQ(device.webKitVersion(), "2.42.1");
    EXPECT_EQ(device.localeIdentifier(), "fr_FR");
    EXPECT_EQ(device.machine(), "arm64");
    device.reset();
    EXPECT_EQ(device.systemVersion(), "12.0");
    EXPECT_EQ(device.machine(), names.machine);
}

TEST(Device, LocaleComesFromTheFirstSetLocaleVariable)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
        {nullptr, "pt_BR.utf8", "de_DE.UTF-8", "pt_BR"},
        {"sr_RS.UTF-8@latin", "pt_BR.utf8", "de_DE.UTF-8", "sr_RS"},
        {"", "", "fr", "fr"},
        {"C.UTF-8", nullptr, "de_DE.UTF-8", "en_US"},
        {nullptr, nullptr, "POSIX", "en_US"},
        {nullptr, nullptr, nullptr, "en_US"},
        {nullptr, nullptr, "EN-gb", "en_GB"},
    };
    for (const auto& c : cases) {
        hln::test::ScopedEnvironment environment;
        environment.set("LC_ALL", c.lcAll);
        environment.set("LC_MESSAGES", c.lcMessages);
        environment.set("LANG", c.lang);
        Device::current().reset();
        EXPECT_EQ(Device::current().localeIdentifier(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
    Device::current().reset();
}
