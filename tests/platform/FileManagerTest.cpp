/*
 * Tests FileManager on real files in temp folders. It covers a recursive copy that keeps content,
 * modes, symlinks and modification times; refusal to overwrite; and the exclude-from-backup mark.
 * It also covers sizes, free space, empty-file creation, truncation by descriptor, writeAll over
 * short writes and a full device, and removal of a tree relative to an open folder without
 * following links. Failing calls return a result that plat::succeeded turns into a bool while
 * filling a FileManager::Error with an errno code and a reason.
 */
#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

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
    // The destination does not exist yet; an existing one is refused, as the next test shows.
    ASSERT_TRUE(plat::succeeded(files.copyItem(source, root + "/copy"), &error)) << error.reason();

    EXPECT_EQ(readFile(root + "/copy/sub/b.db"), "beta");
    // The link is copied as a link with its relative target text, not as a copy of a.db.
    EXPECT_EQ(fs::read_symlink(root + "/copy/link"), "a.db");
    EXPECT_EQ(fs::status(root + "/copy/a.db").permissions() & fs::perms::mask, fs::perms(0640));
    auto subpaths = files.subpathsOfDirectory(source);
    // The five entries are a.db, link, sub, sub/b.db and sub/empty. The root is then added as ''
    // so the top folder's time is compared too.
    EXPECT_EQ(subpaths.size(), 5u);
    subpaths.push_back("");
    for (const auto& subpath : subpaths) {
        SCOPED_TRACE(subpath);
        // Equal folder times show the copy sets each folder's time after filling it, since adding
        // entries would change the time.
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
    // Copying onto an existing file fails with EEXIST and leaves the old content in place.
    EXPECT_FALSE(plat::succeeded(files.copyItem(root + "/a", root + "/b"), &error));
    EXPECT_TRUE(error.isErrno());
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_EQ(readFile(root + "/b"), "old");

    EXPECT_FALSE(plat::succeeded(files.copyItem(root + "/missing", root + "/c"), &error));
    EXPECT_EQ(error.code(), ENOENT);
    // A copy from a missing source creates nothing at the destination, and modificationDate
    // reports a missing item as nullopt.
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
    // Setting or clearing the mark a second time still succeeds, so repeating either call is
    // harmless.
    EXPECT_TRUE(files.setExcludedFromBackup(folder, true));
    EXPECT_TRUE(files.setExcludedFromBackup(folder, false));
    EXPECT_FALSE(files.isExcludedFromBackup(folder));
    EXPECT_TRUE(files.setExcludedFromBackup(folder, false));

    FileManager::Error error;
    // Only a missing item makes the call fail, with ENOENT.
    EXPECT_FALSE(plat::succeeded(files.setExcludedFromBackup(folder + "/missing", true), &error));
    EXPECT_EQ(error.code(), ENOENT);
}

TEST(FileManager, SizesFreeSpaceEmptyFilesAndTruncation)
{
    const std::string root = hln::test::makeTempDir();
    auto files = FileManager::defaultManager();
    FileManager::Error error;
    EXPECT_TRUE(plat::succeeded(files->createEmptyFile(root + "/empty"), &error));
    // createEmptyFile never replaces an existing file: the second call fails with EEXIST.
    EXPECT_FALSE(plat::succeeded(files->createEmptyFile(root + "/empty"), &error));
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_EQ(files->fileSize(root + "/empty"), 0u);
    // A folder reports size 0 rather than failing; only a missing path gives nullopt.
    EXPECT_EQ(files->fileSize(root), 0u);  // a folder
    EXPECT_EQ(files->fileSize(root + "/missing"), std::nullopt);
    EXPECT_GT(files->freeSpace(root).value_or(0), 0u);
    EXPECT_EQ(files->freeSpace(root + "/missing"), std::nullopt);

    writeFile(root + "/four", "abcd");
    int fd = ::open((root + "/four").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Growing through the open descriptor fills with zero bytes and shrinking cuts the data. A
    // size of 2^64-1 is refused with EFBIG.
    EXPECT_TRUE(files->truncateFile(fd, 10));
    EXPECT_EQ(readFile(root + "/four"), std::string("abcd\0\0\0\0\0\0", 10));
    EXPECT_TRUE(files->truncateFile(fd, 2));
    EXPECT_EQ(readFile(root + "/four"), "ab");
    EXPECT_FALSE(plat::succeeded(files->truncateFile(fd, ~0ull), &error));
    EXPECT_EQ(error.code(), EFBIG);
    ::close(fd);
}

TEST(FileManager, WriteAllReportsEveryFailure)
{
    auto files = FileManager::defaultManager();
    const std::vector<std::uint8_t> bytes(100000, 'x');
    FileManager::Error error;
    // Every write to /dev/full fails with ENOSPC, so writeAll must report the error rather than
    // keep retrying.
    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(plat::succeeded(files->writeAll(full, bytes.data(), bytes.size()), &error));
    EXPECT_EQ(error.code(), ENOSPC);
    ::close(full);

    // A pipe takes less than the whole buffer per write: every byte still arrives.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string received;
    // Without a reader running alongside, a pipe holding less than 100000 bytes would block
    // writeAll forever.
    std::thread reader([&] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;)
            received.append(chunk, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(files->writeAll(ends[1], bytes.data(), bytes.size()));
    ::close(ends[1]);
    // The write end was closed first, so read returns 0, the reader loop ends and join returns.
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received.size(), bytes.size());
}

TEST(FileManager, RemovingAtAFolderTakesTheTreeAndNeverFollowsLinks)
{
    const std::string root = hln::test::makeTempDir();
    writeFile(root + "/outside/keep.txt", "keep");
    writeFile(root + "/in/tree/a.txt", "a");
    fs::create_directory_symlink(root + "/outside", root + "/in/tree/link");
    // An O_PATH descriptor serves only as a base for the *at calls; the item below is named
    // relative to it.
    int folder = ::open(root.c_str(), O_PATH | O_DIRECTORY);
    auto files = FileManager::defaultManager();
    FileManager::Error error;
    // The tree goes together with the link inside it, while the link's target folder and its file
    // remain.
    EXPECT_TRUE(plat::succeeded(files->removeItemAt(folder, "in"), &error)) << error.reason();
    EXPECT_FALSE(fs::exists(root + "/in"));
    EXPECT_EQ(readFile(root + "/outside/keep.txt"), "keep");
    // Relative to a folder, a missing item is an ENOENT failure, unlike removeItem by path on the
    // next line.
    EXPECT_FALSE(plat::succeeded(files->removeItemAt(folder, "in"), &error));
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_TRUE(files->removeItem(root + "/in"));  // a missing item is success by path
    ::close(folder);
}
