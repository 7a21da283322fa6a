/*
 * Checks that errno values map to file error codes that depend on the operation, and checks the
 * shapes of the error, entry, metadata and file-system records that the plugin answers with.
 */
#include "Plugins/file/HLNFileError.h"
#include "Plugins/file/HLNFileSystem.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

TEST(HLNFileErrorTest, OneErrnoGivesACodePerOperation)
{
    // Each row gives the code for removal, copy-or-move and metadata. ENOSPC, for instance, gives
    // 3 when removing, 10 when copying or moving and 3 for metadata; errno 0 gives 3, 9 and 3.
    struct Case {
        int error;
        int remove;
        int copyMove;
        int metadata;
    } cases[] = {
        { ENOENT, 1, 9, 1 },  { ENOTDIR, 1, 9, 1 }, { ELOOP, 1, 9, 1 },  { EIO, 3, 4, 3 },
        { EFBIG, 3, 4, 3 },   { EOVERFLOW, 3, 4, 3 }, { EACCES, 6, 6, 3 }, { EPERM, 6, 6, 3 },
        { EROFS, 6, 6, 3 },   { ENOSPC, 3, 10, 3 }, { EDQUOT, 3, 10, 3 }, { EBUSY, 3, 9, 3 },
        { 0, 3, 9, 3 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(HLNFileErrorForErrno(c.error, HLNFileOperation::Remove)), c.remove) << c.error;
        EXPECT_EQ(static_cast<int>(HLNFileErrorForErrno(c.error, HLNFileOperation::CopyMove)), c.copyMove) << c.error;
        EXPECT_EQ(static_cast<int>(HLNFileErrorForErrno(c.error, HLNFileOperation::Metadata)), c.metadata) << c.error;
    }
}

TEST(HLNFileErrorTest, RecordShapes)
{
    auto failure = HLNFileErrorResult(HLNFileError::NotFound);
    EXPECT_EQ(failure.status(), HLNResultStatus::IOError);
    EXPECT_EQ(failure.argumentsAsJSON(), "1");  // a bare integer, not an object

    auto root = HLNEntryRecord(true, "/", "/", "persistent", "file:///d/");
    EXPECT_EQ(root, (HLNValue { { "isFile", false }, { "isDirectory", true }, { "fullPath", "/" }, { "name", "/" },
                                { "filesystemName", "persistent" }, { "nativeURL", "file:///d/" } }));
    // A directory's full path always ends in "/": an empty path becomes "/" and "/a/dir" becomes
    // "/a/dir/". A file's path is left as given.
    EXPECT_EQ(HLNEntryRecord(true, "", "", "t", "")["fullPath"], "/");
    EXPECT_EQ(HLNEntryRecord(true, "/a/dir", "dir", "t", "")["fullPath"], "/a/dir/");
    EXPECT_EQ(HLNEntryRecord(false, "/a/f", "f", "t", "")["fullPath"], "/a/f");

    auto undated = HLNMetadataRecord(3, "text/plain", "f", "/f", std::nullopt);
    // Without a date the record has four keys; the date key is left out rather than set to null.
    EXPECT_EQ(undated.size(), 4u);
    EXPECT_FALSE(undated.contains("lastModifiedDate"));
    EXPECT_EQ(HLNMetadataRecord(3, "text/plain", "f", "/f", 1500.5)["lastModifiedDate"], 1500.5);

    auto system = HLNFileSystemRecord("temporary", root);
    EXPECT_EQ(system["name"], "temporary");
    EXPECT_EQ(system["root"], root);
}

}  // namespace
