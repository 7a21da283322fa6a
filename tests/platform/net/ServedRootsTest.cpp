/*
 * Checks how ServedRoots maps absolute request paths onto registered folders. The fixture builds a
 * temporary tree that has a root reached through a symlink, a symlink leading out of a root, and
 * two private folders under a root, one of them not yet created. resolve gives each path an
 * outcome, an open descriptor only for files, and the freshness of the root that holds it. The
 * second test feeds add and addPrivate roots they must refuse.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/net/ServedRoots.h"
#include "tests/support/PlatformFixture.h"

namespace {

using Outcome = plat::ServedRoots::Outcome;
using Freshness = plat::ServedRoots::Freshness;

class ServedRootsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = hln::test::makeTempDir();
        for (const char* folder : {"/www", "/www/sub", "/data", "/data/Library", "/data/Library/WebKit", "/real"})
            std::filesystem::create_directory(m_dir + folder);
        for (const char* file : {"/www/index.html", "/www/sub/a b.js", "/data/Library/WebKit/db", "/data/note.txt",
                                 "/real/file.txt", "/outside.txt"})
            std::ofstream(m_dir + file) << "x";
        // /linked is added as a root through its link; /www/out.txt points at a file outside every
        // root.
        std::filesystem::create_symlink(m_dir + "/real", m_dir + "/linked");
        std::filesystem::create_symlink(m_dir + "/outside.txt", m_dir + "/www/out.txt");
        ASSERT_TRUE(m_roots.add(m_dir + "/www", Freshness::CacheForAnHour));
        ASSERT_TRUE(m_roots.add(m_dir + "/data"));
        ASSERT_TRUE(m_roots.add(m_dir + "/linked"));  // a root reached through a link of its own
        ASSERT_TRUE(m_roots.addPrivate(m_dir + "/data/Library/WebKit"));
        ASSERT_TRUE(m_roots.addPrivate(m_dir + "/data/Library/Caches/WebKit"));  // not made yet
    }

    std::string m_dir;
    plat::ServedRoots m_roots;
};

TEST_F(ServedRootsTest, MapsEachPathToItsOutcome)
{
    // Escapes are decoded before the checks: %20 matches "a b.js", and %2E%2E is refused like a
    // plain "..". A symlink out of a root is Forbidden, and so is any path at or below a private
    // folder, including the one not yet made, while their parent /data/Library is still a
    // Directory. %00 and %zz are Malformed.
    struct Case {
        std::string path;  // appended to the temporary folder unless it starts with '!'
        Outcome outcome;
        Freshness freshness;
    } cases[] = {
        {"/www/index.html", Outcome::File, Freshness::CacheForAnHour},
        {"/www//./sub/a%20b.js", Outcome::File, Freshness::CacheForAnHour},
        {"/www/sub", Outcome::Directory, Freshness::CacheForAnHour},
        {"/www", Outcome::Directory, Freshness::CacheForAnHour},
        {"/data/note.txt", Outcome::File, Freshness::Revalidate},
        {"/data/missing/deeper.txt", Outcome::Missing, Freshness::Revalidate},
        {"/linked/file.txt", Outcome::File, Freshness::Revalidate},
        {"/real/file.txt", Outcome::File, Freshness::Revalidate},  // the same root by its canonical path
        {"/www/../outside.txt", Outcome::Forbidden, Freshness::Revalidate},
        {"/www/%2E%2E/outside.txt", Outcome::Forbidden, Freshness::Revalidate},
        {"/www/out.txt", Outcome::Forbidden, Freshness::Revalidate},
        {"/outside.txt", Outcome::Forbidden, Freshness::Revalidate},
        {"/data/Library/WebKit/db", Outcome::Forbidden, Freshness::Revalidate},
        {"/data/Library/WebKit", Outcome::Forbidden, Freshness::Revalidate},
        {"/data/Library/Caches/WebKit/later", Outcome::Forbidden, Freshness::Revalidate},
        {"/data/Library", Outcome::Directory, Freshness::Revalidate},
        {"/www/index.html%00.png", Outcome::Malformed, Freshness::Revalidate},
        {"/www/%zz", Outcome::Malformed, Freshness::Revalidate},
        {"!relative/path", Outcome::Malformed, Freshness::Revalidate},
        {"!", Outcome::Malformed, Freshness::Revalidate},
        {"!/", Outcome::Forbidden, Freshness::Revalidate},
    };
    for (const auto& c : cases) {
        // A leading '!' passes the rest unprefixed, so relative, empty and bare-slash paths reach
        // resolve as they are.
        const std::string path = c.path.starts_with('!') ? c.path.substr(1) : m_dir + c.path;
        SCOPED_TRACE(path);
        const plat::ServedRoots::Resolution resolution = m_roots.resolve(path);
        EXPECT_EQ(resolution.outcome, c.outcome);
        // Only File results carry a descriptor.
        EXPECT_EQ(static_cast<bool>(resolution.fd), c.outcome == Outcome::File);
        // Freshness is compared only where the path lies under a root; Forbidden and Malformed
        // results leave it unchecked.
        if (c.outcome == Outcome::File || c.outcome == Outcome::Directory || c.outcome == Outcome::Missing) {
            EXPECT_EQ(resolution.freshness, c.freshness);
        }
    }
}

TEST_F(ServedRootsTest, RefusesRootsThatAreNotFoldersOrAreTheWholeDisk)
{
    plat::LogCapture logs;
    // The whole disk, a relative path, a file, a missing folder and a path through ".." are
    // refused, and each refusal logs one line.
    for (const std::string& root : {std::string("/"), std::string("relative"), m_dir + "/www/index.html",
                                    m_dir + "/nothing", m_dir + "/www/../www"}) {
        SCOPED_TRACE(root);
        EXPECT_FALSE(m_roots.add(root));
    }
    EXPECT_EQ(logs.count("LoopbackFileServer: not serving from"), 5u);
    EXPECT_FALSE(m_roots.addPrivate("/"));
    EXPECT_FALSE(m_roots.addPrivate("relative"));
    // The refused "/" added nothing, so a file outside every root stays Forbidden.
    EXPECT_EQ(m_roots.resolve(m_dir + "/outside.txt").outcome, Outcome::Forbidden);
}

}  // namespace
