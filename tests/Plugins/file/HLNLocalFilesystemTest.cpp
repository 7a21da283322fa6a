/*
 * Exercises HLNLocalFilesystem, which maps the full paths of "hlnfile" URLs onto a directory on
 * disk, through each operation of the HLNFileSystem interface. The fixture builds a fresh
 * temporary home with two file systems over it: "persistent" on home/Documents and "library" on
 * home itself, so one item can be named both ways. Helpers wrap the callback-style calls and check
 * that each callback runs exactly once. Most tests drive a table of inputs and compare either the
 * returned entry's fullPath or a "status message" string. snapshot() lets the copy, move and
 * traversal tests compare the whole tree on disk before and after.
 */
#include "Plugins/file/HLNLocalFilesystem.h"

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "Plugins/file/HLNFileError.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using hln::test::readFile;
using hln::test::writeFile;
using Tree = std::map<std::string, std::string>;

// "status message" of a result, e.g. "6 9" or "1 10".
std::string brief(const HLNPluginResult& result)
{
    // The status is cast to its integer value and joined to the JSON of the arguments by one
    // space, so a result with status 1 and argument 10 reads "1 10".
    return std::to_string(static_cast<int>(result.status())) + " " + result.argumentsAsJSON();
}

HLNFilesystemURL url(const std::string& fileSystem, const std::string& encodedPath)
{
    // The path is appended right after the file system name, so callers pass it already
    // percent-encoded and either empty or starting with "/"; url("persistent", "") names the root
    // of that file system.
    return HLNFilesystemURL::fileSystemURLWithString("hlnfile://localhost/" + fileSystem + encodedPath);
}

// Every item below `root`: a file's content, "<dir>" or "<link>" (the link's target).
Tree snapshot(const std::string& root)
{
    // Keys are relative to root, e.g. "Documents/a/f.txt" when root is home, which is the form the
    // copy table uses for its expected changes.
    Tree tree;
    // recursive_directory_iterator does not follow directory symlinks by default, so a link that
    // points outside is recorded once as "<link target>" and never walked, even for "../.." or "/"
    // links.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().lexically_relative(root).string();
        // is_symlink is tested first because is_directory and is_regular_file follow the link; a
        // link to a folder would otherwise show as "<dir>", and a link to a file would show the
        // target's content.
        if (it->is_symlink())
            tree[path] = "<link " + fs::read_symlink(it->path()).string() + ">";
        else if (it->is_directory())
            tree[path] = "<dir>";
        else if (it->is_regular_file())
            tree[path] = readFile(it->path().string());
        else
            tree[path] = "<other>";
    }
    return tree;
}

struct Read {
    std::optional<HLNBytes> data;
    std::string mimeType;
    int code = -1;
    std::string text() const { return data ? std::string(data->begin(), data->end()) : "<none>"; }
};

// A container: home/Documents is "persistent"; home itself is "library", so the two name
// the same items in two ways. home/Documents2 and home/outside lie outside "persistent".
class HLNLocalFilesystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = hln::test::makeTempDir();
        root = home + "/Documents";
        fs::create_directories(root);
        // persistent gets its root with a trailing "/" and library gets home without one, so both
        // spellings of a root are in play; PathMappingAndURLs expects fsRoot() to come back
        // without the slash.
        persistent = std::make_unique<HLNLocalFilesystem>("persistent", root + "/");
        library = std::make_unique<HLNLocalFilesystem>("library", home);
    }

    Read read(HLNFileSystem& fileSystem, const HLNFilesystemURL& target, std::int64_t start, std::int64_t end)
    {
        Read result;
        int calls = 0;
        fileSystem.readFileAtURL(target, start, end, [&](auto data, auto type, std::int32_t code) {
            ++calls;
            result = Read { std::move(data), type.value_or("<none>"), code };
        });
        EXPECT_EQ(calls, 1);
        return result;
    }

    // Uses the same once-only callback check as read(), always against the persistent file system.
    HLNPluginResult metadata(const HLNFilesystemURL& target)
    {
        HLNPluginResult answer;
        int calls = 0;
        persistent->getFileMetadataForURL(target, [&](HLNPluginResult result) {
            ++calls;
            answer = std::move(result);
        });
        EXPECT_EQ(calls, 1);
        return answer;
    }

    // destination receives the folder URL and the new name, and source is the file system the item
    // is read from; keeping them separate lets tests copy between two kinds of file system.
    HLNPluginResult copyOrMove(HLNLocalFilesystem& destination, const HLNFilesystemURL& directory,
                               const std::string& name, HLNFileSystem& source, const HLNFilesystemURL& item, bool copy)
    {
        HLNPluginResult answer;
        int calls = 0;
        destination.copyFileToURL(directory, name, source, item, copy, [&](HLNPluginResult result) {
            ++calls;
            answer = std::move(result);
        });
        EXPECT_EQ(calls, 1);
        return answer;
    }

    // home is the temporary container, and root is home + "/Documents", the on-disk folder behind
    // persistent.
    std::string home;
    std::string root;
    std::unique_ptr<HLNLocalFilesystem> persistent;
    std::unique_ptr<HLNLocalFilesystem> library;
};

TEST_F(HLNLocalFilesystemTest, PathMappingAndURLs)
{
    EXPECT_EQ(persistent->fsRoot(), root);
    // The query after "?" and the trailing slash are both dropped, which gives root + "/a/b".
    EXPECT_EQ(persistent->filesystemPathForFullPath("/a/b/?x"), root + "/a/b");
    // Leading ".." segments are clamped at the root instead of climbing above it, so "/../../x"
    // lands on root + "/x".
    EXPECT_EQ(persistent->filesystemPathForFullPath("/../../x"), root + "/x");
    EXPECT_EQ(persistent->fullPathForFileSystemPath(root + "/a b"), "/a b");
    EXPECT_EQ(persistent->fullPathForFileSystemPath(root), "");
    // The containment test works on whole path components: home/Documents2/f starts with the text
    // of root but is not below it, so no full path results.
    EXPECT_EQ(persistent->fullPathForFileSystemPath(home + "/Documents2/f"), std::nullopt);  // not "2/f"

    // The built URL escapes the space as %20 and "#" as %23, while fullPath() returns the
    // unescaped text.
    auto made = persistent->URLforFilesystemPath(root + "/dir/a b#1.txt");
    ASSERT_TRUE(made && made->url());
    EXPECT_EQ(made->url()->absoluteString(), "hlnfile://localhost/persistent/dir/a%20b%231.txt");
    EXPECT_EQ(made->fullPath(), "/dir/a b#1.txt");
    EXPECT_FALSE(persistent->URLforFilesystemPath(home + "/Documents2/f"));

    // With "/" as the root, a file system path maps to itself as a full path, and the doubled
    // slash in "//var/x" collapses to one.
    HLNLocalFilesystem everything("root", "/");
    EXPECT_EQ(everything.fullPathForFileSystemPath("/var/x"), "/var/x");  // absolute in "root" too
    EXPECT_EQ(everything.URLforFilesystemPath("/var/x")->url()->absoluteString(), "hlnfile://localhost/root/var/x");
    EXPECT_EQ(everything.filesystemPathForFullPath("//var/x"), "/var/x");
}

TEST_F(HLNLocalFilesystemTest, GetFileOptionsAndRequestedPaths)
{
    writeFile(root + "/file.txt", "x");
    fs::create_directories(root + "/dir");
    const HLNValue none = HLNValue::object();
    // createDir passes the integer 1 for "create", so a number counts as true; the row that passes
    // the string "true" shows that a string does not.
    const HLNValue create = { { "create", true } };
    const HLNValue createDir = { { "create", 1 }, { "getDir", true } };
    const HLNValue exclusive = { { "create", true }, { "exclusive", true } };
    const HLNValue getDir = { { "getDir", true } };
    struct Case {
        const char* base;
        const char* path;
        HLNValue options;
        const char* answer;        // "status message", or the entry's fullPath for status 1
        bool directory = false;
    } cases[] = {
        { "", "file.txt", none, "/file.txt" },
        { "", "dir", none, "6 11" },
        { "", "file.txt", getDir, "6 11" },
        { "", "missing", none, "6 1" },
        { "", "missing", { { "create", "true" } }, "6 1" },  // a string is no option
        { "", "file.txt", exclusive, "6 12" },
        { "", "dir", create, "/dir" },  // create on the other kind answers the requested kind
        { "", "new.txt", create, "/new.txt" },
        { "", "newdir", createDir, "/newdir/", true },
        { "", "missing/sub", createDir, "6 3" },
        { "", "a:b", create, "6 5" },
        { "", "a?b.txt", create, "6 5" },
        { "", "a#b.txt", create, "6 5" },
        { "", "docs/../file.txt", none, "/file.txt" },
        { "", "../../file.txt", none, "/file.txt" },
        { "", "./dir/../file.txt", none, "/file.txt" },
        { "/dir", "/inside.txt", create, "/dir/inside.txt" },  // "/..." still goes below the base
        { "/dir", "../../../file.txt", none, "/file.txt" },
    };
    // Each request is resolved relative to the base full path in the URL. Paths with "." and ".."
    // are normalised and clamped, so "../../file.txt" from the root, or "../../../file.txt" from
    // /dir, both find /file.txt.
    for (const auto& c : cases) {
        // A LogCapture per case keeps the error count below scoped to that one request.
        plat::LogCapture log;
        auto result = persistent->getFileForURL(url("persistent", c.base), c.path, c.options);
        if (result.status() == HLNResultStatus::OK) {
            EXPECT_EQ(result.message()["fullPath"], c.answer) << c.path;
            EXPECT_EQ(result.message()["isDirectory"], c.directory) << c.path;
        } else {
            EXPECT_EQ(brief(result), c.answer) << c.path;
        }
        // Only a request whose parent folder is missing answers "6 3" and logs a
        // directory-creation error; every other row, success or failure, must log nothing with
        // that prefix.
        EXPECT_EQ(log.count("error creating directory:"), std::string(c.answer) == "6 3" ? 1u : 0u) << c.path;
    }
    EXPECT_TRUE(fs::is_regular_file(root + "/new.txt"));
    EXPECT_TRUE(fs::is_directory(root + "/newdir"));
    EXPECT_TRUE(fs::is_regular_file(root + "/dir/inside.txt"));
    // The "?" row was refused as a whole, so no file named "a" was made by cutting the name at the
    // "?".
    EXPECT_FALSE(fs::exists(root + "/a"));  // "a?b.txt" did not reach "a"
}

TEST_F(HLNLocalFilesystemTest, EntriesParentsAndListings)
{
    writeFile(root + "/d/b.txt", "b");
    writeFile(root + "/d/a.txt", "a");
    fs::create_directories(root + "/d/c");
    fs::create_directories(root + "/empty");

    auto listing = persistent->readEntriesAtURL(url("persistent", "/d"));
    ASSERT_EQ(listing.status(), HLNResultStatus::OK);
    std::vector<std::string> paths;
    for (const auto& entry : listing.message())
        paths.push_back(entry["fullPath"]);
    // Entries come back sorted by name whatever the creation order (b.txt is written before
    // a.txt), and folders carry a trailing "/".
    EXPECT_EQ(paths, (std::vector<std::string> { "/d/a.txt", "/d/b.txt", "/d/c/" }));
    EXPECT_EQ(listing.message()[0], (HLNValue { { "isFile", true }, { "isDirectory", false }, { "fullPath", "/d/a.txt" },
                                                { "name", "a.txt" }, { "filesystemName", "persistent" },
                                                { "nativeURL", "file://" + root + "/d/a.txt" } }));
    // An empty folder lists as an empty array with status 1, while a file and a missing path give
    // the same failure.
    EXPECT_EQ(brief(persistent->readEntriesAtURL(url("persistent", "/empty"))), "1 []");
    EXPECT_EQ(brief(persistent->readEntriesAtURL(url("persistent", "/d/a.txt"))), "6 1");
    EXPECT_EQ(brief(persistent->readEntriesAtURL(url("persistent", "/missing"))), "6 1");

    // A parent folder's fullPath ends in "/". The parent of a top-level item, and of the root
    // itself, is "/" with an empty name.
    auto parent = persistent->getParentForURL(url("persistent", "/d/c"));
    EXPECT_EQ(parent.message()["fullPath"], "/d/");
    auto top = persistent->getParentForURL(url("persistent", "/d"));
    EXPECT_EQ(top.message()["fullPath"], "/");
    EXPECT_EQ(top.message()["name"], "");
    EXPECT_EQ(persistent->getParentForURL(url("persistent", "")).message()["fullPath"], "/");

    // makeEntryForPath names the root "/", unlike the parent entry above, whose name is empty.
    auto rootEntry = persistent->makeEntryForPath("/", true);
    EXPECT_EQ(rootEntry["name"], "/");
    EXPECT_EQ(rootEntry["nativeURL"], "file://" + root + "/");
    EXPECT_EQ(brief(persistent->entryForLocalURI(url("persistent", "/missing"))), "6 1");
    // entryForLocalURI normalises "/d/../d/c/" to "/d/c/" before looking the folder up.
    EXPECT_EQ(persistent->entryForLocalURI(url("persistent", "/d/../d/c/")).message()["fullPath"], "/d/c/");

    // The transformer receives the native file URL, and its return value replaces nativeURL. Here
    // only the path is kept, and the space reaches the result escaped as %20.
    persistent->setUrlTransformer([](const plat::Url& native) {
        return *plat::Url::parse("http://localhost:8080" + native.path());
    });
    EXPECT_EQ(persistent->makeEntryForPath("/d/a b.txt", false)["nativeURL"],
              "http://localhost:8080" + root + "/d/a%20b.txt");
}

TEST_F(HLNLocalFilesystemTest, RemovalRefusesRootsAndFullFolders)
{
    plat::LogCapture log;
    writeFile(root + "/full/f.txt", "f");
    fs::create_directories(root + "/empty");
    writeFile(root + "/file.txt", "x");
    struct Case {
        const char* path;
        bool recursive;
        const char* answer;
    } cases[] = {
        { "/full", false, "6 9" }, { "/missing", false, "6 1" }, { "/missing", true, "6 1" },
        { "", false, "6 6" },      { "/", true, "6 6" },         { "/.", true, "6 6" },
        { "/full/..", true, "6 6" }, { "//", true, "6 6" },      { "/..", true, "6 6" },
        { "/empty", false, "1 null" }, { "/file.txt", false, "1 null" }, { "/full", true, "1 null" },
    };
    // Every spelling of the root ("", "/", "/.", "//", "/..", "/full/..") is refused the same way.
    // Row order matters: "/full" must fail non-recursively before the recursive row removes it.
    for (const auto& c : cases) {
        auto target = url("persistent", c.path);
        auto result = c.recursive ? persistent->recursiveRemoveFileAtURL(target) : persistent->removeFileAtURL(target);
        EXPECT_EQ(brief(result), c.answer) << c.path << (c.recursive ? " recursive" : "");
    }
    // After all rows the root still exists and is empty, so the refusals removed nothing and the
    // successful removals took everything else.
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(HLNLocalFilesystemTest, TruncateWriteAndRead)
{
    auto four = url("persistent", "/four.txt");
    writeFile(root + "/four.txt", "abcd");
    // Growing a file pads it with zero bytes: "abcd" truncated to 10 reads back as "abcd" followed
    // by six NULs, and the answer is the new length.
    EXPECT_EQ(brief(persistent->truncateFileAtURL(four, 10)), "1 10");
    EXPECT_EQ(readFile(root + "/four.txt"), std::string("abcd\0\0\0\0\0\0", 10));
    EXPECT_EQ(brief(persistent->truncateFileAtURL(four, 2)), "1 2");
    // Truncating a missing file does not create it and answers 1 with length 0.
    EXPECT_EQ(brief(persistent->truncateFileAtURL(url("persistent", "/missing"), 5)), "1 0");
    EXPECT_FALSE(fs::exists(root + "/missing"));
    EXPECT_EQ(brief(persistent->truncateFileAtURL(url("persistent", ""), 0)), "9 9");  // a folder
    // ~0ull is larger than any signed file offset, so it is refused with the same answer as the
    // folder.
    EXPECT_EQ(brief(persistent->truncateFileAtURL(four, ~0ull)), "9 9");
    // Lengths past 32 bits are sent whole (a sparse file).
    EXPECT_EQ(brief(persistent->truncateFileAtURL(four, 5'000'000'000ull)), "1 5000000000");
    // Shrinks the now-sparse file back to "ab" before the writes below depend on its content.
    persistent->truncateFileAtURL(four, 2);

    // Writing zero bytes to a missing file answers 0 and creates nothing.
    EXPECT_EQ(brief(persistent->writeToFileAtURL(url("persistent", "/none.txt"), HLNBytes {}, false)), "1 0");
    EXPECT_FALSE(fs::exists(root + "/none.txt"));
    // Appending writes after the current end, so "ab" plus "xyz" gives "abxyz"; without append the
    // file is replaced, which leaves just "q".
    EXPECT_EQ(brief(persistent->writeToFileAtURL(four, HLNBytes { 'x', 'y', 'z' }, true)), "1 3");
    EXPECT_EQ(readFile(root + "/four.txt"), "abxyz");
    EXPECT_EQ(brief(persistent->writeToFileAtURL(four, HLNBytes { 'q' }, false)), "1 1");
    EXPECT_EQ(readFile(root + "/four.txt"), "q");
    // A missing parent folder is not created for a write.
    EXPECT_EQ(brief(persistent->writeToFileAtURL(url("persistent", "/no/such/dir.txt"), HLNBytes { 'q' }, false)), "9 9");

    writeFile(root + "/ten.txt", "0123456789");
    auto ten = url("persistent", "/ten.txt");
    struct Case {
        std::int64_t start;
        std::int64_t end;
        const char* bytes;
    } ranges[] = {
        { 2, 5, "234" }, { 2, -1, "23456789" }, { 0, 0, "" }, { -3, 2, "01" }, { 5, 2, "56789" },
        { 8, 100, "89" }, { 20, -1, "" },
    };
    // End is exclusive, so 2..5 gives "234". An end of -1 reads to the end of the file. A negative
    // start clamps to 0, so -3..2 gives "01". An end before the start reads to the end, so 5..2
    // gives "56789". Ranges past the size are clipped, so 8..100 gives "89" and 20..-1 gives "".
    for (const auto& c : ranges) {
        auto result = read(*persistent, ten, c.start, c.end);
        EXPECT_EQ(result.text(), c.bytes) << c.start << ".." << c.end;
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.mimeType, "text/plain");
    }
    auto missing = read(*persistent, url("persistent", "/missing.png"), 0, -1);
    EXPECT_EQ(missing.text(), "<none>");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.mimeType, "image/png");
    EXPECT_EQ(read(*persistent, url("persistent", "/missing.nosuchtype"), 0, -1).mimeType, "*/*");
    EXPECT_EQ(read(*persistent, url("persistent", ""), 0, -1).code, 1);  // a folder
}

TEST_F(HLNLocalFilesystemTest, NonRegularFilesAreNeverReadOrWritten)
{
    // Reading, writing and truncating a FIFO under the root are all refused, even though the path
    // exists.
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    auto fifo = url("persistent", "/fifo");
    EXPECT_EQ(read(*persistent, fifo, 0, -1).code, 1);
    EXPECT_EQ(brief(persistent->writeToFileAtURL(fifo, HLNBytes { 'x' }, false)), "9 9");
    EXPECT_EQ(brief(persistent->truncateFileAtURL(fifo, 0)), "9 9");
    // Character devices are refused too, through a file system rooted at /dev: reading /dev/zero
    // and writing /dev/full both fail rather than touching the device.
    HLNLocalFilesystem devices("dev", "/dev");
    EXPECT_EQ(read(devices, url("dev", "/zero"), 0, -1).code, 1);
    EXPECT_EQ(brief(devices.writeToFileAtURL(url("dev", "/full"), HLNBytes { 'x' }, false)), "9 9");
}

TEST_F(HLNLocalFilesystemTest, MetadataAndMimeTypes)
{
    writeFile(root + "/a.txt", "abc");
    writeFile(root + "/odd.nosuchtype", "?");
    fs::create_directories(root + "/dir");
    // Access and modification times are set to a whole second plus 250 ms so lastModifiedDate can
    // be checked exactly in milliseconds: 1,700,000,000 s and 250,000,000 ns give
    // 1,700,000,000,250.
    struct timespec times[2] = { { 1'700'000'000, 250'000'000 }, { 1'700'000'000, 250'000'000 } };
    ::utimensat(AT_FDCWD, (root + "/a.txt").c_str(), times, 0);

    auto file = metadata(url("persistent", "/a.txt"));
    EXPECT_EQ(file.message(), (HLNValue { { "size", 3 }, { "type", "text/plain" }, { "name", "a.txt" },
                                          { "fullPath", "/a.txt" }, { "lastModifiedDate", 1'700'000'000'250.0 } }));
    auto folder = metadata(url("persistent", "/dir"));
    // A folder reports size 0. The root's name is the last component of its directory,
    // "Documents".
    EXPECT_EQ(folder.message()["size"], 0);
    EXPECT_EQ(metadata(url("persistent", "")).message()["name"], "Documents");
    // Metadata falls back to application/octet-stream for an unknown extension, whereas
    // getMimeTypeFromPath itself returns nothing for it.
    EXPECT_EQ(metadata(url("persistent", "/odd.nosuchtype")).message()["type"], "application/octet-stream");
    plat::LogCapture log;
    // Metadata for a missing item answers "9 1" and logs an error with the "error getting
    // metadata:" prefix.
    EXPECT_EQ(brief(metadata(url("persistent", "/missing"))), "9 1");
    EXPECT_TRUE(log.contains("error getting metadata:"));

    struct Case {
        const char* path;
        std::optional<std::string> type;
    } types[] = {
        { "a.txt", "text/plain" },           { "x.M4A", "audio/mp4" },         { "x.scss", "text/x-scss" },
        { "x.nosuchcss", "text/css" },       { "x.nosuchwav", "audio/wav" },   { "x.CSSX", std::nullopt },
        { "x.nosuchtype", std::nullopt },    { "noextension", std::nullopt },
    };
    // ".M4A" matches case-insensitively. "x.nosuchcss" and "x.nosuchwav" still resolve to text/css
    // and audio/wav, while "x.CSSX", an unknown extension and a bare name resolve to nothing.
    for (const auto& c : types)
        EXPECT_EQ(HLNLocalFilesystem::getMimeTypeFromPath(c.path), c.type) << c.path;
}

TEST_F(HLNLocalFilesystemTest, BackupFlag)
{
    writeFile(root + "/a.txt", "abc");
    auto target = url("persistent", "/a.txt");
    auto files = plat::FileManager::defaultManager();
    // The backup key accepts a number or a boolean (1 sets the flag, false clears it), and the
    // flag is read back through the platform file manager. A string value, an empty object or a
    // missing file each answer "9 null".
    EXPECT_EQ(brief(persistent->setMetadataForURL(target, { { "com.apple.MobileBackup", 1 } })), "1 null");
    EXPECT_TRUE(files->isExcludedFromBackup(root + "/a.txt"));
    EXPECT_EQ(brief(persistent->setMetadataForURL(target, { { "com.apple.MobileBackup", false } })), "1 null");
    EXPECT_FALSE(files->isExcludedFromBackup(root + "/a.txt"));
    EXPECT_EQ(brief(persistent->setMetadataForURL(target, { { "com.apple.MobileBackup", "1" } })), "9 null");
    EXPECT_EQ(brief(persistent->setMetadataForURL(target, HLNValue::object())), "9 null");
    EXPECT_EQ(brief(persistent->setMetadataForURL(url("persistent", "/missing"), { { "com.apple.MobileBackup", 1 } })),
              "9 null");
}

TEST_F(HLNLocalFilesystemTest, CopyAndMoveMatrix)
{
    // Each case moves or copies one item from persistent into a folder named through either file
    // system, and lists the exact tree changes it should cause.
    struct Case {
        const char* source;     // in "persistent"
        const char* fileSystem; // of the destination folder
        const char* directory;
        const char* name;
        bool copy;
        const char* answer;  // "status message", or the entry's fullPath for status 1
        Tree changes;        // expected changes below home; "" removes
    };
    // removed is an empty string, which the loop below treats as an erase rather than as file
    // content; no fixture file is empty, so the two never clash.
    const std::string removed;
    // A copy refuses any existing name, file or folder. A move of a file may replace an existing
    // file but not a folder, and a folder move may replace only an empty folder. Copying or moving
    // onto itself is refused however the folder is spelled, including through library's
    // "/Documents/", and so is copying a folder into itself. "/ab" is not taken for a child of
    // "/a".
    const Case cases[] = {
        // a file
        { "/file.txt", "persistent", "", "new.txt", true, "/new.txt", { { "Documents/new.txt", "source" } } },
        { "/file.txt", "persistent", "", "existing.txt", true, "6 12", {} },
        { "/file.txt", "persistent", "", "emptydir", true, "6 12", {} },
        { "/file.txt", "persistent", "", "file.txt", true, "6 9", {} },
        { "/file.txt", "persistent", "/.", "file.txt", true, "6 9", {} },
        { "/file.txt", "persistent", "/a/..", "file.txt", false, "6 9", {} },
        { "/file.txt", "library", "/Documents/", "file.txt", false, "6 9", {} },
        { "/file.txt", "persistent", "", "new.txt", false, "/new.txt",
          { { "Documents/file.txt", removed }, { "Documents/new.txt", "source" } } },
        { "/file.txt", "persistent", "", "existing.txt", false, "/existing.txt",
          { { "Documents/file.txt", removed }, { "Documents/existing.txt", "source" } } },
        { "/file.txt", "persistent", "", "emptydir", false, "6 9", {} },
        { "/file.txt", "persistent", "", "full", false, "6 9", {} },
        { "/file.txt", "persistent", "/missing", "x", true, "6 1", {} },
        { "/missing", "persistent", "", "x", true, "6 1", {} },
        // a folder
        { "/a", "persistent", "", "b", true, "/b/", { { "Documents/b", "<dir>" }, { "Documents/b/f.txt", "in a" } } },
        { "/a", "persistent", "", "existing.txt", true, "6 9", {} },
        { "/a", "persistent", "", "emptydir", true, "6 12", {} },
        { "/a", "persistent", "", "full", true, "6 12", {} },
        { "/a", "persistent", "/a", "sub", true, "6 9", {} },
        { "/a", "persistent", "/./a", "sub", true, "6 9", {} },
        { "/a", "library", "/Documents/a", "sub", true, "6 9", {} },
        { "/a", "persistent", "/.", "a", true, "6 9", {} },
        { "/a", "persistent", "/ab", "a", true, "/ab/a/",
          { { "Documents/ab/a", "<dir>" }, { "Documents/ab/a/f.txt", "in a" } } },
        { "/a", "persistent", "", "b", false, "/b/",
          { { "Documents/a", removed }, { "Documents/a/f.txt", removed }, { "Documents/b", "<dir>" },
            { "Documents/b/f.txt", "in a" } } },
        { "/a", "persistent", "", "emptydir", false, "/emptydir/",
          { { "Documents/a", removed }, { "Documents/a/f.txt", removed }, { "Documents/emptydir/f.txt", "in a" } } },
        { "/a", "persistent", "", "full", false, "6 9", {} },
        { "/a", "persistent", "", "existing.txt", false, "6 9", {} },
        { "/a", "persistent", "/a", "sub", false, "6 9", {} },
        { "/a", "library", "/Documents", "a", false, "6 9", {} },
        { "/a", "persistent", "/ab", "a", false, "/ab/a/",
          { { "Documents/a", removed }, { "Documents/a/f.txt", removed }, { "Documents/ab/a", "<dir>" },
            { "Documents/ab/a/f.txt", "in a" } } },
        { "", "persistent", "/ab", "copy", true, "6 9", {} },  // a root stays where it is
    };
    for (const auto& c : cases) {
        // Each case rebuilds the same tree from scratch, since earlier moves change it.
        fs::remove_all(home);
        writeFile(root + "/file.txt", "source");
        writeFile(root + "/existing.txt", "old");
        writeFile(root + "/a/f.txt", "in a");
        writeFile(root + "/full/x.txt", "x");
        fs::create_directories(root + "/emptydir");
        fs::create_directories(root + "/ab");
        // expected starts as this snapshot plus the listed changes, so any unlisted change, a
        // stray temporary file included, fails the case.
        const Tree before = snapshot(home);
        // Choosing library names the same folders through home, so the same-item checks must
        // compare locations on disk, not full path text.
        HLNLocalFilesystem& destination = std::string(c.fileSystem) == "library" ? *library : *persistent;
        auto result = copyOrMove(destination, url(c.fileSystem, c.directory), c.name, *persistent,
                                 url("persistent", c.source), c.copy);
        const std::string what = std::string(c.copy ? "copy " : "move ") + c.source + " to " + c.fileSystem
            + c.directory + " " + c.name;
        if (result.status() == HLNResultStatus::OK)
            EXPECT_EQ(result.message()["fullPath"], c.answer) << what;
        else
            EXPECT_EQ(brief(result), c.answer) << what;
        Tree expected = before;
        for (const auto& [path, content] : c.changes) {
            if (content.empty())
                expected.erase(path);
            else
                expected[path] = content;
        }
        EXPECT_EQ(snapshot(home), expected) << what;
    }
}

// A file system that is not local (as the photo library is): copies stream its bytes.
class BytesFileSystem : public HLNFileSystem {
public:
    // When bytes is absent, openFileForReading fails with errorCode 4, which the copy passes on as
    // "6 4".
    std::optional<HLNBytes> bytes;
    HLNPluginResult entryForLocalURI(const HLNFilesystemURL&) override { return {}; }
    HLNPluginResult getFileForURL(const HLNFilesystemURL&, const std::string&, const HLNValue&) override { return {}; }
    HLNPluginResult getParentForURL(const HLNFilesystemURL&) override { return {}; }
    HLNPluginResult setMetadataForURL(const HLNFilesystemURL&, const HLNValue&) override { return {}; }
    HLNPluginResult removeFileAtURL(const HLNFilesystemURL&) override { return {}; }
    HLNPluginResult recursiveRemoveFileAtURL(const HLNFilesystemURL&) override { return {}; }
    HLNPluginResult readEntriesAtURL(const HLNFilesystemURL&) override { return {}; }
    HLNPluginResult truncateFileAtURL(const HLNFilesystemURL&, std::uint64_t) override { return {}; }
    HLNPluginResult writeToFileAtURL(const HLNFilesystemURL&, std::span<const std::uint8_t>, bool) override { return {}; }
    void copyFileToURL(const HLNFilesystemURL&, const std::string&, HLNFileSystem&, const HLNFilesystemURL&, bool,
                       HLNFileResultCallback) override {}
    void readFileAtURL(const HLNFilesystemURL&, std::int64_t, std::int64_t, HLNFileReadCallback) override {}
    void getFileMetadataForURL(const HLNFilesystemURL&, HLNFileResultCallback) override {}
    std::optional<HLNReadableFile> openFileForReading(const HLNFilesystemURL&, std::int32_t& errorCode) override
    {
        if (!bytes) {
            errorCode = 4;
            return std::nullopt;
        }
        // memfd_create gives an anonymous in-memory file. It is filled and then rewound to offset
        // 0, so the copy reads from the first byte. Every other override returns an empty value or
        // does nothing.
        plat::UniqueFd fd(::memfd_create("asset", MFD_CLOEXEC));
        EXPECT_EQ(::write(fd.get(), bytes->data(), bytes->size()), static_cast<ssize_t>(bytes->size()));
        ::lseek(fd.get(), 0, SEEK_SET);
        return HLNReadableFile {std::move(fd), bytes->size(), "image/jpeg"};
    }
    std::optional<HLNValue> makeEntryForLocalURL(const HLNFilesystemURL&) override { return std::nullopt; }
    HLNValue makeEntryForPath(const std::string&, bool) override { return {}; }
};

TEST_F(HLNLocalFilesystemTest, CopyFromAnotherKindOfFileSystemReplacesInOneStep)
{
    BytesFileSystem photos;
    auto asset = HLNFilesystemURL::fileSystemURLWithString("assets-library://asset/asset.JPG?id=7&ext=JPG");
    writeFile(root + "/photo.jpg", "old");
    photos.bytes = HLNBytes { 'j', 'p', 'g' };
    // A move from this source replaces the existing photo.jpg with the streamed bytes, so "old"
    // becomes "jpg".
    auto result = copyOrMove(*persistent, url("persistent", ""), "photo.jpg", photos, asset, false);
    EXPECT_EQ(result.message()["fullPath"], "/photo.jpg");
    EXPECT_EQ(readFile(root + "/photo.jpg"), "jpg");
    // The name ".." is refused with "6 3" before any bytes are written.
    EXPECT_EQ(brief(copyOrMove(*persistent, url("persistent", ""), "..", photos, asset, true)), "6 3");
    photos.bytes.reset();
    EXPECT_EQ(brief(copyOrMove(*persistent, url("persistent", ""), "other.jpg", photos, asset, true)), "6 4");
    // After the two failures, photo.jpg is the only item left, so neither failed copy left a
    // temporary file in the folder.
    EXPECT_EQ(hln::test::listFolder(root), std::vector<std::string> { "photo.jpg" });  // no temporary left
}

TEST_F(HLNLocalFilesystemTest, MoveAcrossDevicesCopiesThenRemoves)
{
    const std::string shm = "/dev/shm";
    struct stat here {}, there {};
    // The test needs /dev/shm on a different device from root, compared by st_dev; otherwise no
    // rename would cross devices, so the test is skipped.
    if (::stat(shm.c_str(), &there) != 0 || ::stat(root.c_str(), &here) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    // The process id in the folder name keeps parallel runs from sharing the scratch folder.
    const std::string other = shm + "/hollin-move-" + std::to_string(::getpid());
    writeFile(other + "/d/f.txt", "far");
    HLNLocalFilesystem away("away", other);
    writeFile(root + "/d", "replaced");
    auto result = copyOrMove(*persistent, url("persistent", ""), "d", away, url("away", "/d"), false);
    // Moving a folder onto an existing file is refused even when the move has to copy across
    // devices.
    EXPECT_EQ(brief(result), "6 9");  // a folder does not replace a file
    fs::remove(root + "/d");
    result = copyOrMove(*persistent, url("persistent", ""), "d", away, url("away", "/d"), false);
    EXPECT_EQ(result.message()["fullPath"], "/d/");
    EXPECT_EQ(readFile(root + "/d/f.txt"), "far");
    // The source folder is gone and only "d" is in root, so the copy finished and the removal
    // followed it.
    EXPECT_FALSE(fs::exists(other + "/d"));
    EXPECT_EQ(hln::test::listFolder(root), std::vector<std::string> { "d" });
    fs::remove_all(other);
}

// Hostile full paths through every operation: nothing outside the root is read, listed,
// written, moved or removed.
TEST_F(HLNLocalFilesystemTest, TraversalCorpusNeverLeavesTheRoot)
{
    writeFile(home + "/outside/secret.txt", "SECRET");
    writeFile(home + "/Documents2/f.txt", "SECRET");
    writeFile(root + "/file.txt", "inside");
    fs::create_directories(root + "/dir");
    fs::create_directory_symlink(home + "/outside", root + "/link-out");
    fs::create_symlink(home + "/outside/secret.txt", root + "/file-link");
    fs::create_directory_symlink("/", root + "/link-root");
    fs::create_directory_symlink("../Documents2", root + "/link-sibling");
    fs::create_directory_symlink("../..", root + "/dir/link-up");
    // outside is everything under home except the entries below Documents, which the operations
    // may change freely. The prefix is "Documents/", so Documents2 and the Documents entry itself
    // stay in.
    const Tree outside = [&] {
        Tree tree = snapshot(home);
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.rfind("Documents/", 0) == 0 ? tree.erase(it) : std::next(it);
        return tree;
    }();
    // The paths mix plain and percent-encoded ".." segments, doubled slashes, NULs, queries,
    // backslashes, double encoding and each symlink built above.
    const char* hostile[] = {
        "/..",
        "/../..",
        "/../../../../../../..",
        "/../outside/secret.txt",
        "/..%2Foutside%2Fsecret.txt",
        "/%2E%2E/outside/secret.txt",
        "/%2e%2e%2f%2e%2e%2f%2e%2e%2fetc%2fpasswd",
        "/.%2E/Documents2/f.txt",
        "//..//outside//secret.txt",
        "/./../outside",
        "/dir/../../outside/secret.txt",
        "/a/b/c/../../../../../outside",
        "/....//outside/secret.txt",
        "/..?x=/../../outside",
        "/%00",
        "/file.txt%00.png",
        "/..%00/outside",
        "//etc/passwd",
        "/../Documents2",
        "/../Documents2/f.txt",
        "/link-out",
        "/link-out/",
        "/link-out/secret.txt",
        "/link-out%2Fsecret.txt",
        "/link-out/../link-out/secret.txt",
        "/file-link",
        "/link-root/etc/passwd",
        "/link-root",
        "/link-sibling/f.txt",
        "/dir/link-up/outside/secret.txt",
        "/dir/link-up/Documents2",
        "/..%5C..%5Coutside",
        "/%252E%252E/outside",
    };
    const HLNValue create = { { "create", true } };
    plat::LogCapture quiet;
    for (const char* path : hostile) {
        auto target = url("persistent", path);
        // A URL the parser rejects has no fullPath; its raw text is then used as the relative path
        // for getFileForURL.
        const std::string requested = target.fullPath().value_or(path);
        auto data = read(*persistent, target, 0, -1);
        // The read must not return the outside file's content, and the listing must not name it.
        EXPECT_EQ(data.text().find("SECRET"), std::string::npos) << path;
        auto listing = persistent->readEntriesAtURL(target);
        EXPECT_EQ(listing.argumentsAsJSON().find("secret"), std::string::npos) << path;
        // The results of the remaining calls are ignored; only their effect on disk is checked
        // after the loop body.
        metadata(target);
        persistent->getFileForURL(url("persistent", ""), requested, create);
        persistent->getFileForURL(url("persistent", ""), requested, { { "create", true }, { "getDir", true } });
        persistent->writeToFileAtURL(target, HLNBytes { 'p', 'w', 'n' }, false);
        persistent->writeToFileAtURL(target, HLNBytes { 'p', 'w', 'n' }, true);
        persistent->truncateFileAtURL(target, 0);
        persistent->setMetadataForURL(target, { { "com.apple.MobileBackup", 1 } });
        copyOrMove(*persistent, url("persistent", ""), "copied", *persistent, target, true);
        // The hostile URL serves as the destination folder here, and as the source in the copy
        // before and the move after.
        copyOrMove(*persistent, target, "into", *persistent, url("persistent", "/file.txt"), true);
        copyOrMove(*persistent, url("persistent", ""), "moved", *persistent, target, false);
        persistent->removeFileAtURL(target);
        persistent->recursiveRemoveFileAtURL(target);
        // Removes whatever "copied" and "moved" produced inside the root, so the next path starts
        // from the same inside state.
        persistent->recursiveRemoveFileAtURL(url("persistent", "/copied"));
        persistent->recursiveRemoveFileAtURL(url("persistent", "/moved"));

        Tree now = snapshot(home);
        for (auto it = now.begin(); it != now.end();)
            it = it->first.rfind("Documents/", 0) == 0 ? now.erase(it) : std::next(it);
        // ASSERT stops at the first path that changed anything outside, since every later path
        // would otherwise be compared against a damaged tree.
        ASSERT_EQ(now, outside) << path;
        ASSERT_TRUE(fs::is_directory(root)) << path;
        // The backup flag must not have reached the outside secret through file-link or link-out.
        EXPECT_FALSE(plat::FileManager::defaultManager()->isExcludedFromBackup(home + "/outside/secret.txt")) << path;
    }
}

}  // namespace
