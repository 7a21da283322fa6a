/*
 * Checks how HLNFilesystemURL splits a URL string into a file system name and a decoded full path,
 * and whether its two absolute forms keep or drop percent-escapes. Each table row is parsed once,
 * and both accessors are compared with the expected optionals. A row with std::nullopt for both
 * marks a string the parser rejects outright. A std::nullopt name with an empty path marks a URL
 * that parses but names no file system.
 */
#include "Plugins/file/HLNFilesystemURL.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using Text = std::optional<std::string>;

TEST(HLNFilesystemURLTest, ParsesNameAndFullPath)
{
    // Each row gives the input text and the expected name and path; std::nullopt means the
    // accessor yields no value at all, which is distinct from an empty string.
    struct Case {
        const char* text;
        Text name;
        Text fullPath;
    } cases[] = {
        { "hlnfile://localhost/persistent/notes/a%20b.txt", "persistent", "/notes/a b.txt" },
        { "hlnfile://localhost/persistent", "persistent", "" },
        { "hlnfile://localhost/persistent/", "persistent", "" },
        { "hlnfile://localhost/persistent?x", "persistent", "" },
        { "hlnfile://localhost/persistent//", "persistent", "/" },  // one trailing "/" goes
        { "hlnfile://localhost/", std::nullopt, "" },
        { "hlnfile://localhost", std::nullopt, "" },
        { "hlnfile://localhost/temporary/dir/", "temporary", "/dir" },
        { "hlnfile://localhost/temporary/a.txt?v=1&w=2", "temporary", "/a.txt?v=1&w=2" },
        { "hlnfile://localhost/temporary/a%3Fb?q=%20#frag", "temporary", "/a?b?q=%20" },  // query as written
        { "assets-library://asset/asset.PNG?id=AB&ext=PNG", "assets-library", "/asset/asset.PNG?id=AB&ext=PNG" },
        { "assets-library:", "assets-library", "" },  // shorter than the prefix
        { "assets-library:x", "assets-library", "" },
        { "assets-library://", "assets-library", "/" },
        { "hlnfile://otherhost/persistent/a", std::nullopt, std::nullopt },
        { "HLNFILE://localhost/persistent/a", std::nullopt, std::nullopt },  // exact scheme
        { "hlnfile://LOCALHOST/persistent/a", std::nullopt, std::nullopt },  // exact host
        { "file:///tmp/x", std::nullopt, std::nullopt },
        { "not a url", std::nullopt, std::nullopt },
        { "hlnfile://localhost/persistent/caf\xC3\xA9", std::nullopt, std::nullopt },
        { "hlnfile://localhost/persistent/%zz", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
        // Traversal-shaped URLs parse as written: the file systems' mapping keeps them in.
        { "hlnfile://localhost/persistent/../x", "persistent", "/../x" },
        { "hlnfile://localhost/persistent/..%2F..%2Fx", "persistent", "/../../x" },
        { "hlnfile://localhost/persistent/a%2Fb", "persistent", "/a/b" },
        { "hlnfile://localhost/persistent/a%00b", std::nullopt, std::nullopt },  // undecodable
        { "hlnfile://localhost/persistent/%FF", std::nullopt, std::nullopt },
    };
    // Streaming c.text into each expectation names the failing row in the test output, since every
    // row runs through the same two checks.
    for (const auto& c : cases) {
        auto url = HLNFilesystemURL::fileSystemURLWithString(c.text);
        EXPECT_EQ(url.fileSystemName(), c.name) << c.text;
        EXPECT_EQ(url.fullPath(), c.fullPath) << c.text;
    }
}

TEST(HLNFilesystemURLTest, AbsoluteURLIsNotEscaped)
{
    // absoluteURL() gives the decoded text while url()->absoluteString() keeps the escaped form:
    // "x%20y" comes back as "x y" from the first and unchanged from the second.
    auto url = HLNFilesystemURL::fileSystemURLWithString("hlnfile://localhost/temporary/x%20y");
    EXPECT_EQ(url.absoluteURL(), "hlnfile://localhost/temporary/x y");
    ASSERT_TRUE(url.url());
    EXPECT_EQ(url.url()->absoluteString(), "hlnfile://localhost/temporary/x%20y");
    // A string with a bare space yields no underlying URL object, so url() is empty even though a
    // HLNFilesystemURL is still returned.
    EXPECT_FALSE(HLNFilesystemURL::fileSystemURLWithString("a b").url());
}

}  // namespace
