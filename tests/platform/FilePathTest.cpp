#include "platform/foundation/FilePath.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

TEST(FilePath, TextOperations)
{
    EXPECT_EQ(plat::pathComponents("/a//b/"), (Strings { "a", "b" }));
    EXPECT_EQ(plat::pathComponents(""), Strings {});

    struct Case {
        const char* base;
        const char* component;
        const char* joined;
    } joins[] = {
        { "/tmp", "x", "/tmp/x" },        { "/tmp/", "/x/", "/tmp/x" }, { "/", "x", "/x" },
        { "", "x", "x" },                 { "/d", "", "/d" },           { "/d", "a//b", "/d/a/b" },
        { "/d", "../x", "/d/../x" },  // no normalising here
    };
    for (const auto& c : joins)
        EXPECT_EQ(plat::appendingPathComponent(c.base, c.component), c.joined) << c.base << " + " << c.component;

    EXPECT_EQ(plat::lastPathComponent("/a/b.txt"), "b.txt");
    EXPECT_EQ(plat::lastPathComponent("/a/dir/"), "dir");
    EXPECT_EQ(plat::lastPathComponent("/"), "/");
    EXPECT_EQ(plat::lastPathComponent(""), "");
    EXPECT_EQ(plat::pathExtension("/a.b/c.tar.gz"), "gz");
    EXPECT_EQ(plat::pathExtension("/a.b/c"), "");
    EXPECT_EQ(plat::pathExtension("/.hidden"), "");
    EXPECT_EQ(plat::stripQuery("/a?b?c"), "/a");
}

TEST(FilePath, NormalizeClampsAtTheStart)
{
    struct Case {
        const char* path;
        const char* normalized;
    } cases[] = {
        { "a/b/../../c", "c" },  { "../../x", "x" },         { "/docs/../a.txt", "/a.txt" },
        { "/a/../../b", "/b" },  { "/./a//b/..", "/a" },      { "/..", "/" },
        { "", "" },              { "a/./b/.", "a/b" },        { "/a/b/../../../../c/d", "/c/d" },
        { "...", "..." },        { "/a/..b/c", "/a/..b/c" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::normalizePath(c.path), c.normalized) << c.path;
}

TEST(FilePath, MappingStaysBeneathTheRoot)
{
    struct Case {
        const char* root;
        std::string fullPath;
        std::optional<std::string> relative;
        const char* local;
    } cases[] = {
        { "/r", "", "", "/r" },
        { "/r", "/", "", "/r" },
        { "/r/", "/a/b", "a/b", "/r/a/b" },
        { "/r", "/a/b/?x=/../..", "a/b", "/r/a/b" },  // the query is not a path
        { "/r", "/../../etc/passwd", "etc/passwd", "/r/etc/passwd" },
        { "/r", "/a/./b//c/", "a/b/c", "/r/a/b/c" },
        { "/", "/var/x", "var/x", "/var/x" },         // the root "/" does not double the "/"
        { "/", "", "", "/" },
        { "/r", std::string("/a\0b", 4), std::nullopt, "" },
    };
    for (const auto& c : cases) {
        auto mapped = plat::mapBeneathRoot(c.root, c.fullPath);
        ASSERT_EQ(mapped.has_value(), c.relative.has_value()) << c.fullPath;
        if (mapped) {
            EXPECT_EQ(mapped->relative, *c.relative) << c.fullPath;
            EXPECT_EQ(mapped->local, c.local) << c.fullPath;
        }
    }
}

TEST(FilePath, RootPrefixMatchesWholeSegmentsOnly)
{
    struct Case {
        const char* root;
        const char* path;
        std::optional<std::string> below;
    } cases[] = {
        { "/h/Documents", "/h/Documents", "" },
        { "/h/Documents", "/h/Documents/f", "/f" },
        { "/h/Documents/", "/h/Documents/f", "/f" },
        { "/h/Documents", "/h/Documents2/f", std::nullopt },
        { "/h/Documents", "/h/Doc", std::nullopt },
        { "/", "/var/x", "/var/x" },
        { "/", "/", "" },
        { "/", "var/x", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::pathBelowRoot(c.root, c.path), c.below) << c.root << " " << c.path;
        EXPECT_EQ(plat::isPathWithinRoot(c.root, c.path), c.below.has_value()) << c.root << " " << c.path;
    }
}

}  // namespace
