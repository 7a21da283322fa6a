/*
 * Tests Device::current, a shared object whose answers come from defaults and the environment on
 * reset and can be overridden by setters. Also tests the two static helpers that derive the OS
 * version from os-release text and from a list of candidate files. Tests that change the Device or
 * the environment call reset at the end so later tests see the defaults again.
 */
#include <sys/utsname.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/ScopedEnvironment.h"

using plat::Device;

TEST(Device, EmulatedAnswersHaveDefaultsThatTestsCanChange)
{
    Device& device = Device::current();
    // reset comes first, since the shared Device may still carry values set by another test.
    device.reset();
    // Without setters, the platform version, model and multitasking answers are fixed and
    // webKitVersion is empty; only the machine comes from uname.
    EXPECT_EQ(device.platformVersion(), "12.0");
    EXPECT_EQ(device.model(), "Linux");
    EXPECT_TRUE(device.isMultitaskingSupported());
    EXPECT_EQ(device.webKitVersion(), "");
    // The machine identifier is the real one.
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(device.machine(), names.machine);
    EXPECT_FALSE(device.machine().empty());

    // setOsVersion is not read back here. The reset below must restore both the fixed defaults and
    // the real machine name.
    device.setPlatformVersion("13.4");
    device.setOsVersion("24.04");
    device.setModel("Tablet");
    device.setMachine("arm64");
    device.setWebKitVersion("2.42.1");
    device.setLocaleIdentifier("fr_FR");
    EXPECT_EQ(device.platformVersion(), "13.4");
    EXPECT_EQ(device.model(), "Tablet");
    EXPECT_EQ(device.webKitVersion(), "2.42.1");
    EXPECT_EQ(device.localeIdentifier(), "fr_FR");
    EXPECT_EQ(device.machine(), "arm64");
    device.reset();
    EXPECT_EQ(device.platformVersion(), "12.0");
    EXPECT_EQ(device.machine(), names.machine);
}

TEST(Device, LocaleComesFromTheFirstSetLocaleVariable)
{
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value counts as unset. The
    // codeset after '.' and the modifier after '@' are dropped. C, C.UTF-8, POSIX or no value at
    // all give en_US. A '-' separator becomes '_' with the language lowercased and the region
    // uppercased, so 'EN-gb' gives 'en_GB'.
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
        // reset re-reads the environment, so it has to come after this case's variables are set.
        Device::current().reset();
        EXPECT_EQ(Device::current().localeIdentifier(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
    // Restores the locale from the real environment now that the last ScopedEnvironment has been
    // undone.
    Device::current().reset();
}

TEST(Device, OsVersionIsWhatOsReleaseStates)
{
    // An empty VERSION_ID counts as absent, so BUILD_ID is used. A line without '=' or with an
    // empty key is ignored, and a last line without a newline is still read.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n", "12"},
        {"VERSION=\"22.04.3 LTS (Jammy Jellyfish)\"\nVERSION_ID=22.04\n", "22.04"},
        {"VERSION_ID='39'\n", "39"},
        // Without VERSION_ID, the VERSION; without both, a rolling distribution's BUILD_ID.
        {"NAME=Something\nVERSION=\"5 (five)\"\nBUILD_ID=b1\n", "5 (five)"},
        {"NAME=\"Arch Linux\"\nID=arch\nBUILD_ID=rolling\n", "rolling"},
        {"VERSION_ID=\"\"\nBUILD_ID=rolling\n", "rolling"},
        {"NAME=nothing\n", ""},
        {"", ""},
        // Comments, blanks, indentation, CR LF line ends; the last assignment counts.
        {"# VERSION_ID=1\n\n  VERSION_ID=2\r\nVERSION_ID=3\r\n", "3"},
        // Escapes in double quotes only.
        {"VERSION_ID=\"a\\\"b\\\\c\"\n", "a\"b\\c"},
        {"VERSION_ID='a\\b'\n", "a\\b"},
        // Malformed values are skipped: an open quote, text after the closing one, a
        // control character.
        {"VERSION_ID=\"12\nVERSION=7\n", "7"},
        {"VERSION_ID=\"12\" x\nVERSION=7\n", "7"},
        {"VERSION_ID=1\x1b[2J\nVERSION=7\n", "7"},
        {"=12\nVERSION_ID\nVERSION=7", "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Device::osVersionFromOsRelease(c.text), c.expected) << c.text;
}

TEST(Device, OsVersionComesFromTheFirstOsReleaseFileThatExistsThenTheKernel)
{
    const std::string folder = hln::test::makeTempDir();
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name) << text;
        return folder + "/" + name;
    };
    // Each file holds a different version so the result shows which one was read.
    const std::string etc = write("etc-os-release", "VERSION_ID=13\n");
    const std::string lib = write("lib-os-release", "VERSION_ID=12\n");
    const std::string silent = write("silent-os-release", "NAME=x\n");
    const std::string missing = folder + "/missing";
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    // Paths are tried in order, and a missing path or a folder is skipped. The first existing file
    // is final. The kernel release from uname is used when that file has no version or when no
    // file exists.
    struct Case {
        std::vector<std::string> paths;
        std::string expected;
    } cases[] = {
        {{etc, lib}, "13"},
        {{missing, lib}, "12"},
        {{folder, lib}, "12"},  // a folder is no file
        {{silent, lib}, names.release},  // the first file decides, even without a version
        {{missing}, names.release},
        {{}, names.release},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Device::osVersionFromFiles(c.paths), c.expected) << c.paths.size();
}
