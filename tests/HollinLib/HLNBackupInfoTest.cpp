/*
 * Tests HLNBackupInfo's modification-time comparisons: the static fileIsNewerThanFile and
 * itemIsNewerThanItem, and a row's shouldBackup and shouldRestore. shouldBackup follows whether
 * the first path is newer, and shouldRestore whether the second is. A table covers single files,
 * including missing ones. A second test covers folders, where one newer nested file or sub-folder
 * is enough. All dates come from testDate, so results do not depend on the clock.
 */
#include "HollinLib/Plugins/HLNLocalStorage/HLNBackupInfo.h"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace {

using hln::test::testDate;
using hln::test::writeFile;

TEST(HLNBackupInfoTest, NewerFileTable)
{
    // a and b are times given to testDate; nullopt means the file is never written.
    struct Case {
        const char* name;
        std::optional<int> a;  // modification time, nullopt: missing
        std::optional<int> b;
        bool aNewer;
    };
    // A file that exists beats a missing one, two missing files give false, and equal times give
    // false in both directions.
    const Case cases[] = {
        { "both missing", std::nullopt, std::nullopt, false },
        { "only a", 5, std::nullopt, true },
        { "only b", std::nullopt, 5, false },
        { "equal", 5, 5, false },
        { "a later", 6, 5, true },
        { "b later", 5, 6, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = hln::test::makeTempDir();
        if (c.a)
            writeFile(root + "/a", "a", testDate(*c.a));
        if (c.b)
            writeFile(root + "/b", "b", testDate(*c.b));
        EXPECT_EQ(HLNBackupInfo::fileIsNewerThanFile(root + "/a", root + "/b"), c.aNewer);
        EXPECT_EQ(HLNBackupInfo::itemIsNewerThanItem(root + "/a", root + "/b"), c.aNewer);
        // The row takes a as its first path and b as its second; "row" is only a label.
        HLNBackupInfo row(root + "/a", root + "/b", "row");
        EXPECT_EQ(row.shouldBackup(), c.aNewer);
        // The restore expectation is the same rule with the sides swapped. For "only b" (b = 5, a
        // missing) it gives true; for "equal" (5, 5) it gives false both ways.
        EXPECT_EQ(row.shouldRestore(), c.b && (!c.a || *c.b > *c.a));
    }
}

TEST(HLNBackupInfoTest, AFolderIsNewerAsSoonAsOneNestedItemIs)
{
    const std::string root = hln::test::makeTempDir();
    plat::FileManager files;
    // Folder times count too, so every folder gets a fixed one after it is filled.
    auto dateFolders = [&] {
        // Only the sub-folders are re-dated; the checks below rely on their times matching on both
        // sides.
        for (const char* folder : { "/a/sub", "/b/sub" })
            ASSERT_TRUE(files.setModificationDate(root + folder, testDate(1)));
    };
    for (const char* side : { "/a", "/b" }) {
        writeFile(root + side + "/top.db", "same", testDate(1));
        writeFile(root + side + "/sub/deep.db", "same", testDate(1));
    }
    dateFolders();
    // The trees match in content and in every date, so neither side is newer.
    HLNBackupInfo row(root + "/a", root + "/b", "websql databases");
    EXPECT_FALSE(row.shouldBackup());
    EXPECT_FALSE(row.shouldRestore());

    // A nested file dated 2 on side a is enough to make the whole a folder newer.
    writeFile(root + "/a/sub/deep.db", "changed", testDate(2));
    EXPECT_TRUE(row.shouldBackup());
    EXPECT_FALSE(row.shouldRestore());
    ASSERT_TRUE(files.setModificationDate(root + "/b/sub", testDate(2)));  // a newer sub-folder counts as well
    // Both directions can now be true at once: a has deep.db at 2, and b has its sub-folder at 2.
    EXPECT_TRUE(row.shouldRestore());

    // A file only in a counts; one only in b does not.
    writeFile(root + "/a/sub/deep.db", "same", testDate(1));
    // After a's deep.db goes back to 1 and the folders are re-dated, a has nothing newer. b's
    // extra file at 9 makes b newer, but it does not make a newer.
    writeFile(root + "/b/sub/extra.db", "extra", testDate(9));
    dateFolders();
    EXPECT_FALSE(row.shouldBackup());
    EXPECT_TRUE(row.shouldRestore());

    std::filesystem::create_directories(root + "/empty");
    // An empty but existing folder has no nested item, so it is not newer than a populated b.
    EXPECT_FALSE(HLNBackupInfo::itemIsNewerThanItem(root + "/empty", root + "/b"));
}

}  // namespace
