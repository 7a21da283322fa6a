/*
 * Tests Bundle's reading of an Info.plist folder and PropertyList's parser. The XML list in
 * kInfoPlistXml and its binary form from libplist must both give the Value from expectedInfo, with
 * integer and real types kept apart. Bad lists fail with a reason, and a folder without a usable
 * list gets an identifier built from its name. pathForResource never leaves the bundle.
 * Bundle::main is a shared bundle that setMain replaces, while earlier holders keep the one they
 * had.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/PlatformFixture.h"

using plat::Bundle;
using plat::Value;

namespace {

// Covers each plist value type: strings, both booleans, positive and negative integers, a real, a
// date, data, an array and a nested dictionary. It includes an escaped ampersand and a non-ASCII
// character.
const char* const kInfoPlistXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>io.hollin.demo</string>
  <key>CFBundleVersion</key><string>1.2.3</string>
  <key>UIFileSharingEnabled</key><true/>
  <key>Hidden</key><false/>
  <key>Build</key><integer>42</integer>
  <key>Offset</key><integer>-5</integer>
  <key>Scale</key><real>2.5</real>
  <key>Released</key><date>2024-01-31T12:00:00Z</date>
  <key>Token</key><data>AAH/</data>
  <key>UISupportedInterfaceOrientations</key>
  <array><string>UIInterfaceOrientationPortrait</string><string>UIInterfaceOrientationLandscapeLeft</string></array>
  <key>Nested</key><dict><key>Name</key><string>Zoë &amp; co</string><key>Empty</key><array/></dict>
</dict>
</plist>
)";

// The date is expected back as its text and the data as raw bytes, so the reader maps a date to a
// string Value and data to a binary Value.
Value expectedInfo()
{
    return Value{
        {"CFBundleIdentifier", "io.hollin.demo"},
        {"CFBundleVersion", "1.2.3"},
        {"UIFileSharingEnabled", true},
        {"Hidden", false},
        {"Build", 42},
        {"Offset", -5},
        {"Scale", 2.5},
        {"Released", "2024-01-31T12:00:00Z"},
        {"Token", Value::binary({0x00, 0x01, 0xFF})},
        {"UISupportedInterfaceOrientations",
         Value::array({"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"})},
        {"Nested", Value{{"Name", "Zoë & co"}, {"Empty", Value::array()}}},
    };
}

// The same property list in the binary form, written by libplist.
std::string binaryForm(const std::string& xml)
{
    // The caller checks for the bplist00 magic before using the result. plist_to_bin allocates the
    // buffer, so the buffer is released with plist_to_bin_free once it has been copied into the
    // string, and the parsed tree is released with plist_free.
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string binary(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return binary;
}

void writeFile(const std::string& path, const std::string& content)
{
    // Parent folders are created first so that nested paths such as www/index.html work. Binary
    // mode keeps the binary plist bytes unchanged.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

TEST(Bundle, ReadsTheInfoPlistInXmlAndBinaryForms)
{
    const std::string binary = binaryForm(kInfoPlistXml);
    // rfind at position 0 can only match at the start, so this asserts that the binary form begins
    // with the bplist00 magic.
    ASSERT_EQ(binary.rfind("bplist00", 0), 0u);
    for (const std::string& form : {std::string(kInfoPlistXml), binary}) {
        // The first 8 characters tell the two forms apart in failure output: the XML declaration
        // versus bplist00.
        SCOPED_TRACE(form.substr(0, 8));
        std::string dir = hln::test::makeTempDir();
        writeFile(dir + "/Info.plist", form);
        Bundle bundle(dir);
        const Value expected = expectedInfo();
        EXPECT_EQ(bundle.infoDictionary(), expected);
        // Value equality alone could pass if 42 came back as 42.0, so each type is compared as
        // well.
        for (const auto& [key, value] : expected.items())
            EXPECT_EQ(bundle.infoDictionary()[key].type(), value.type()) << key;  // 2.5 is no 2, 42 no 42.0
        EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), Value("1.2.3"));
        EXPECT_EQ(bundle.objectForInfoDictionaryKey("Missing"), std::nullopt);
        EXPECT_EQ(bundle.bundleIdentifier(), "io.hollin.demo");
        // Per these cases, true, nonzero numbers and the string '1.2.3' count as set. false, data,
        // a dictionary, the identifier string and a missing key do not.
        for (const char* key : {"UIFileSharingEnabled", "Build", "Offset", "Scale", "CFBundleVersion"})
            EXPECT_TRUE(bundle.infoDictionaryFlag(key)) << key;
        for (const char* key : {"Hidden", "Token", "Nested", "CFBundleIdentifier", "Missing"})
            EXPECT_FALSE(bundle.infoDictionaryFlag(key)) << key;
    }
}

TEST(Bundle, BadPropertyListsAreRefusedWithAReason)
{
    // Empty input, plain text, a bplist00 header with only two bytes after it, and XML with a key
    // lacking its value must each fail with a non-empty reason.
    for (const std::string& data : {std::string(), std::string("not a plist"), std::string("bplist00\x01\x02", 10),
                                    std::string("<plist><dict><key>a</key></plist>")}) {
        auto parsed = plat::PropertyList::parse(data);
        ASSERT_TRUE(parsed.isError()) << data;
        EXPECT_FALSE(parsed.error().reason().empty());
    }
    auto read = plat::PropertyList::readFile("/nonexistent/Info.plist");
    ASSERT_TRUE(read.isError());
    // A read failure's reason includes the path, so the message tells which file was missing.
    EXPECT_NE(read.error().reason().find("/nonexistent/Info.plist"), std::string::npos);
}

TEST(Bundle, WithoutAUsableInfoPlistTheIdentifierComesFromTheFolderName)
{
    // A missing, unreadable or non-dictionary Info.plist, or one with an empty identifier, falls
    // back to local.hollin. plus the folder name. Spaces and '+' become '-' ('My App+1' gives
    // 'My-App-1'), while dots stay ('demo.app').
    struct Case {
        const char* folder;
        const char* infoPlist;  // null: none
        const char* logged;     // null: nothing
        const char* identifier;
    } cases[] = {
        {"My App+1", nullptr, nullptr, "local.hollin.My-App-1"},
        {"demo.app", "garbage", "Bundle: cannot read", "local.hollin.demo.app"},
        {"list", "<plist><array/></plist>", "is not a dictionary", "local.hollin.list"},
        {"blank", "<plist><dict><key>CFBundleIdentifier</key><string></string></dict></plist>", nullptr,
         "local.hollin.blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string dir = hln::test::makeTempDir() + "/" + c.folder;
        std::filesystem::create_directories(dir);
        if (c.infoPlist)
            writeFile(dir + "/Info.plist", c.infoPlist);
        plat::LogCapture log;
        // The trailing slash is passed on purpose: path() returns the folder without it.
        Bundle bundle(dir + "/");
        EXPECT_EQ(bundle.path(), dir);
        EXPECT_EQ(bundle.bundleIdentifier(), c.identifier);
        // The failing cases log exactly one line each. The blank identifier case and the case with
        // no list fall back silently.
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    // A name that is only '..' becomes 'app'. Slashes become '-', so 'a/../b' is one file name
    // with its dots kept.
    EXPECT_EQ(Bundle::fileNameSafeIdentifier(".."), "app");
    EXPECT_EQ(Bundle::fileNameSafeIdentifier("a/../b"), "a-..-b");
}

TEST(Bundle, PathForResourceFindsFilesAndFoldersInsideTheBundleOnly)
{
    std::string root = hln::test::makeTempDir();
    std::string dir = root + "/app";
    writeFile(dir + "/config.xml", "<widget/>");
    writeFile(dir + "/www/index.html", "<html/>");
    writeFile(dir + "/README", "text");
    writeFile(root + "/secret.txt", "outside");
    Bundle bundle(dir);

    // A name may carry a subfolder, an empty type uses the name as given, and a folder is found as
    // well as a file. Any name or directory that leaves the bundle, through '..' or an absolute
    // path, gives an empty string, as do a wrong extension, a missing file and an empty name.
    struct Case {
        const char* name;
        const char* type;
        const char* directory;
        std::string expected;
    } cases[] = {
        {"config", "xml", "", dir + "/config.xml"},
        {"index", "html", "www", dir + "/www/index.html"},
        {"www/index", "html", "", dir + "/www/index.html"},
        {"README", "", "", dir + "/README"},
        {"www", "", "", dir + "/www"},
        {"index", "htm", "www", ""},
        {"missing", "xml", "", ""},
        {"", "xml", "", ""},
        {"../secret", "txt", "", ""},
        {"secret", "txt", "..", ""},
        {"/etc/passwd", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundle.pathForResource(c.name, c.type, c.directory), c.expected) << c.name << "." << c.type;
}

TEST(Bundle, TheMainBundleIsEmptyUntilTheApplicationSetsIt)
{
    // Before setMain, the main bundle exists with an empty path, so callers get an object with
    // empty lookups rather than null.
    auto before = Bundle::main();
    EXPECT_EQ(before->path(), "");
    EXPECT_EQ(before->pathForResource("config", "xml"), "");

    std::string dir = hln::test::makeTempDir();
    writeFile(dir + "/Info.plist", kInfoPlistXml);
    // setMain swaps in a new shared bundle instead of changing the old one. The test ends by
    // setting the empty path again so later tests see an empty main bundle.
    Bundle::setMain(dir);
    EXPECT_EQ(Bundle::main()->path(), dir);
    EXPECT_EQ(Bundle::main()->bundleIdentifier(), "io.hollin.demo");
    EXPECT_EQ(before->path(), "") << "holders keep the bundle they had";
    Bundle::setMain("");
}
