#include "platform/foundation/OpenBeneath.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using hln::test::readFile;
using hln::test::writeFile;

namespace {

// Every case runs through openat2() and through the component-by-component walk.
class OpenBeneath : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        plat::setOpenBeneathWalkOnlyForTesting(GetParam());
        base = hln::test::makeTempDir();
        root = base + "/root";
        writeFile(root + "/docs/a.txt", "inside");
        writeFile(base + "/outside/secret.txt", "outside");
        fs::create_symlink(base + "/outside", root + "/linkedFolder");
        fs::create_symlink(base + "/outside/secret.txt", root + "/docs/linkedFile");
        fs::create_symlink("a.txt", root + "/docs/relativeLink");
    }
    void TearDown() override { plat::setOpenBeneathWalkOnlyForTesting(false); }

    static std::string contentOf(int fd)
    {
        std::string text(64, '\0');
        const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return text;
    }

    std::string base;
    std::string root;
};

TEST_P(OpenBeneath, OpensWhatLiesBeneathAndRefusesEveryWayOut)
{
    const auto opened = plat::openBeneath(root, "docs//./a.txt", O_RDONLY);
    ASSERT_TRUE(opened) << opened.error;
    EXPECT_EQ(contentOf(opened.fd.get()), "inside");

    struct Case {
        const char* path;
        int error;
    };
    const Case refused[] = {
        { "linkedFolder/secret.txt", ELOOP },  // a symbolic link in the middle
        { "docs/linkedFile", ELOOP },          // the last component a link out
        { "docs/relativeLink", ELOOP },        // even a link that stays inside
        { "docs/../docs/a.txt", EXDEV },
        { "..", EXDEV },
        { "/etc/passwd", EXDEV },
        { "docs/missing.txt", ENOENT },
        { "docs/a.txt/more", ENOTDIR },
    };
    for (const auto& c : refused) {
        const auto result = plat::openBeneath(root, c.path, O_RDONLY);
        EXPECT_FALSE(result) << c.path;
        EXPECT_EQ(result.error, c.error) << c.path;
    }
    const std::string withNul("docs/a.txt\0x", 12);
    EXPECT_EQ(plat::openBeneath(root, withNul, O_RDONLY).error, EINVAL);
    // A linked folder is no folder to work beneath either.
    EXPECT_EQ(plat::openBeneath(root, "linkedFolder", O_RDONLY | O_DIRECTORY).error, ELOOP);
}

TEST_P(OpenBeneath, WritesAndWorksRelativeToAFolderOpenedBeneath)
{
    const auto written = plat::openBeneath(root, "docs/new.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(written) << written.error;
    ASSERT_EQ(::write(written.fd.get(), "fresh", 5), 5);
    EXPECT_EQ(readFile(root + "/docs/new.txt"), "fresh");
    EXPECT_EQ(fs::status(root + "/docs/new.txt").permissions() & fs::perms::mask, fs::perms(0600));

    // Creating through a dangling link writes nothing outside.
    fs::create_symlink(base + "/outside/planted.txt", root + "/docs/dangling");
    EXPECT_EQ(plat::openBeneath(root, "docs/dangling", O_WRONLY | O_CREAT | O_TRUNC, 0600).error, ELOOP);
    EXPECT_FALSE(fs::exists(base + "/outside/planted.txt"));

    const auto folder = plat::openBeneath(root, "docs", O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(folder) << folder.error;
    EXPECT_EQ(::mkdirat(folder.fd.get(), "made", 0700), 0);
    EXPECT_EQ(::renameat(folder.fd.get(), "new.txt", folder.fd.get(), "made/moved.txt"), 0);
    EXPECT_EQ(readFile(root + "/docs/made/moved.txt"), "fresh");
    // An empty path is the root itself.
    const auto self = plat::openBeneath(folder.fd.get(), "", O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(self);
    EXPECT_EQ(::unlinkat(self.fd.get(), "a.txt", 0), 0);
    EXPECT_FALSE(fs::exists(root + "/docs/a.txt"));
}

TEST_P(OpenBeneath, AFolderSwappedForALinkAfterItsRootWasOpenedLeadsNowhere)
{
    const auto docs = plat::openBeneath(root, "docs", O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(docs);
    fs::create_directory(root + "/docs/sub");
    writeFile(root + "/docs/sub/file.txt", "kept");
    ASSERT_TRUE(plat::openBeneath(docs.fd.get(), "sub/file.txt", O_RDONLY));
    // The check passed; now the folder becomes a link out, as a racing process would make it.
    fs::remove_all(root + "/docs/sub");
    fs::create_symlink(base + "/outside", root + "/docs/sub");
    const auto raced = plat::openBeneath(docs.fd.get(), "sub/secret.txt", O_RDONLY);
    EXPECT_FALSE(raced);
    EXPECT_EQ(raced.error, ELOOP);
}

INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, OpenBeneath, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Openat2"; });

}  // namespace
