#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using hln::test::readFile;
using hln::test::testDate;
using hln::test::writeFile;
using plat::FileManager;

TEST(FileManager, CopiesKeepContentModeAndTheTimeOfEveryFileLinkAndFolder)
{
    const std::string root = hln::test::makeTempDir();
    const std::string source = root + "/source";
    writeFile(source + "/a.db", "alpha", testDate(10));
    writeFile(source + "/sub/b.db", "beta", testDate(20));
    fs::create_directory(source + "/sub/empty");
    fs::create_symlink("a.db", source + "/link");
    ::chmod((source + "/a.db").c_str(), 0640);
    FileManager files;
    // Folders get their times after they are filled, so set them last here too.
    for (const char* folder : { "/sub/empty", "/sub", "" })
        ASSERT_TRUE(files.setModificationDate(source + folder, testDate(30)));

    FileManager::Error error;
    ASSERT_TRUE(files.copyItem(source, root + "/copy", &error)) << error.description;

    EXPECT_EQ(readFile(root + "/copy/sub/b.db"), "beta");
    EXPECT_EQ(fs::read_symlink(root + "/copy/link"), "a.db");
    EXPECT_EQ(fs::status(root + "/copy/a.db").permissions() & fs::perms::mask, fs::perms(0640));
    auto subpaths = files.subpathsOfDirectory(source);
    EXPECT_EQ(subpaths.size(), 5u);
    subpaths.push_back("");
    for (const auto& subpath : subpaths) {
        SCOPED_TRACE(subpath);
        EXPECT_EQ(files.modificationDate(root + "/copy/" + subpath), files.modificationDate(source + "/" + subpath));
    }
}

TEST(FileManager, CopyRefusesAnExistingDestinationAndReportsAMissingSource)
{
    const std::string root = hln::test::makeTempDir();
    writeFile(root + "/a", "new");
    writeFile(root + "/b", "old");
    FileManager files;
    FileManager::Error error;
    EXPECT_FALSE(files.copyItem(root + "/a", root + "/b", &error));
    EXPECT_EQ(error.domain, FileManager::kErrorDomain);
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(readFile(root + "/b"), "old");

    EXPECT_FALSE(files.copyItem(root + "/missing", root + "/c", &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(files.fileExists(root + "/c"));
    EXPECT_EQ(files.modificationDate(root + "/missing"), std::nullopt);
}

TEST(FileManager, TheExcludeFromBackupMarkIsSetClearedAndFailsForAMissingItem)
{
    const std::string folder = hln::test::makeTempDir() + "/Backups";
    fs::create_directory(folder);
    FileManager files;
    EXPECT_FALSE(files.isExcludedFromBackup(folder));
    EXPECT_TRUE(files.setExcludedFromBackup(folder, true));
    EXPECT_TRUE(files.isExcludedFromBackup(folder));
    EXPECT_TRUE(files.setExcludedFromBackup(folder, true));
    EXPECT_TRUE(files.setExcludedFromBackup(folder, false));
    EXPECT_FALSE(files.isExcludedFromBackup(folder));
    EXPECT_TRUE(files.setExcludedFromBackup(folder, false));

    FileManager::Error error;
    EXPECT_FALSE(files.setExcludedFromBackup(folder + "/missing", true, &error));
    EXPECT_EQ(error.code, ENOENT);
}
