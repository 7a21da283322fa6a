/*
 * Tests the read-only file system over the photo library. It covers entries and paths built from
 * either URL form without touching the store, whole and ranged reads with their MIME types, and
 * metadata records. It also covers the refusals when access is denied or no library exists, and
 * the refusal of every change. The fixture opens a store in a temporary folder and makes it the
 * shared one, which the file system under test then uses. Reads and metadata answer through
 * callbacks that run only after settle() drains the background work and the main queue, and each
 * helper checks that nothing answered before its call returned.
 */
#include "Plugins/file/HLNAssetLibraryFilesystem.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNBase64.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/AssetStore.h"
#include "tests/support/PlatformFixture.h"

namespace {

// The file system over a photo library in a temporary folder: a picture with a date and
// an asset of a type no MIME table knows, without one.
class HLNAssetLibraryFilesystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is made the shared one because that is where the file system finds it; the
        // refusal test later swaps it for null to show the difference.
        store = plat::AssetStore::open(hln::test::makeTempDir());
        plat::AssetStore::setShared(store);
        // The picture's date is given in seconds, 1500000000.25, and the metadata test expects it
        // back as 1500000000250.0 milliseconds; its sixteen bytes are kContent.
        picture = *store->saveAsset(plat::Bytes(kContent.begin(), kContent.end()), "JPG", {"photo", 1500000000.25, 1});
        unknown = *store->saveAsset(plat::Bytes {'x'}, "HLNX", {});
    }

    static HLNFilesystemURL urlOf(const std::string& text) { return HLNFilesystemURL::fileSystemURLWithString(text); }
    static std::string hlnfile(const plat::Asset& asset)
    {
        return "hlnfile://localhost/assets-library" + asset.url().substr(std::string("assets-library:/").size());
    }

    // Runs the background work and the main queue until the answers are in.
    static void settle()
    {
        // Several rounds, since work finished in the background can post to the main queue, and
        // work on the main queue can start more background work.
        for (int i = 0; i < 5; ++i) {
            hln::test::manualBackground().runAll();
            plat::MainQueue::shared().runUntilIdle();
        }
    }

    // "code MIME bytes" of one read, which must not answer before it returns.
    std::string read(const std::string& url, std::int64_t start, std::int64_t end)
    {
        std::vector<std::string> answers;
        fileSystem.readFileAtURL(urlOf(url), start, end,
                                 [&](std::optional<HLNBytes> data, std::optional<std::string> type, std::int32_t code) {
                                     answers.push_back(std::to_string(code) + " " + type.value_or("<none>") + " "
                                                       + (data ? std::string(data->begin(), data->end()) : "<none>"));
                                 });
        EXPECT_TRUE(answers.empty()) << "answered before the call returned";
        settle();
        EXPECT_EQ(answers.size(), 1u);
        // A placeholder instead of a crash when nothing answered, so the failed expectation above
        // is what gets reported.
        return answers.empty() ? "<no answer>" : answers.front();
    }

    HLNPluginResult metadata(const std::string& url)
    {
        std::vector<HLNPluginResult> answers;
        fileSystem.getFileMetadataForURL(urlOf(url), [&](HLNPluginResult result) { answers.push_back(result); });
        EXPECT_TRUE(answers.empty()) << "answered before the call returned";
        settle();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? HLNPluginResult() : answers.front();
    }

    static std::string brief(const HLNPluginResult& result)
    {
        // The status as its enum number, then the message as JSON: "1 {...}" for an OK record, "6
        // 1" for an error record carrying the code 1.
        return std::to_string(static_cast<int>(result.status())) + " " + result.message().dump();
    }

    inline static const std::string kContent = "0123456789abcdef";
    HLNAssetLibraryFilesystem fileSystem;
    std::shared_ptr<plat::AssetStore> store;
    plat::Asset picture, unknown;
};

TEST_F(HLNAssetLibraryFilesystemTest, EntriesAndPathsOfBothForms)
{
    const std::string fullPath = "/asset/asset.JPG?id=7&ext=JPG";
    const HLNValue expected = {
        {"isFile", true},
        {"isDirectory", false},
        {"fullPath", fullPath},
        {"name", "asset.JPG?id=7&ext=JPG"},
        {"filesystemName", "assets-library"},
        {"nativeURL", "assets-library://asset/asset.JPG?id=7&ext=JPG"},
    };
    // Both spellings of the same asset must give one identical entry and the same assets-library
    // URL.
    for (const std::string url : {"hlnfile://localhost/assets-library/asset/asset.JPG?id=7&ext=JPG",
                                  "assets-library://asset/asset.JPG?id=7&ext=JPG"}) {
        // No asset has the id 7: entries are made without asking.
        HLNPluginResult entry = fileSystem.entryForLocalURI(urlOf(url));
        EXPECT_EQ(entry.status(), HLNResultStatus::OK);
        EXPECT_EQ(entry.message(), expected) << url;
        EXPECT_EQ(HLNAssetLibraryFilesystem::assetLibraryURLForLocalURL(urlOf(url)),
                  "assets-library://asset/asset.JPG?id=7&ext=JPG");
    }
    // Only here do the two forms differ: the assets-library form gives its own URL path
    // "/asset.JPG", while the hlnfile form gives the full path under the file system.
    EXPECT_EQ(fileSystem.filesystemPathForURL(urlOf("assets-library://asset/asset.JPG?id=7&ext=JPG")), "/asset.JPG");
    EXPECT_EQ(fileSystem.filesystemPathForURL(urlOf("hlnfile://localhost/assets-library/asset/asset.JPG?id=7&ext=JPG")),
              fullPath);
    EXPECT_FALSE(fileSystem.implementsURLforFilesystemPath());
    // A folder's full path ends with "/"; the native URL goes through the transformer.
    fileSystem.setUrlTransformer([](const plat::Url& url) { return *plat::Url::parse(url.absoluteString() + "#t"); });
    HLNValue folder = fileSystem.makeEntryForPath("/asset", true);
    EXPECT_EQ(folder["fullPath"], "/asset/");
    EXPECT_EQ(folder["nativeURL"], "assets-library://asset#t");
    EXPECT_EQ(fileSystem.entryForLocalURI(urlOf("hlnfile://localhost/assets-library/%00")).status(),
              HLNResultStatus::IOError);  // no full path: not found
}

TEST_F(HLNAssetLibraryFilesystemTest, ReadsWholeAndRanged)
{
    struct Case {
        std::int64_t start, end;
        std::string bytes;
    };
    // Each range is read through both URL forms; the picture is sixteen bytes, indices 0 to 15.
    // {2, 5} gives indices 2, 3 and 4, so the end is exclusive, and {14, 100} is cut at the end of
    // the asset, giving "ef".
    const Case cases[] = {
        {0, -1, kContent},
        {10, 5, "abcdef"},  // an end not above the start reads to the end
        {2, 5, "234"},
        {0, 0, kContent},
        {-4, 3, "012"},     // a start before the asset is its beginning
        {14, 100, "ef"},
        {16, -1, ""},       // at or past the end: nothing, and no failure
        {50, 60, ""},
    };
    for (const Case& c : cases) {
        for (const std::string& url : {picture.url(), hlnfile(picture)}) {
            EXPECT_EQ(read(url, c.start, c.end), "0 image/jpeg " + c.bytes)
                << url << " " << c.start << " " << c.end;
        }
    }
    EXPECT_EQ(read(unknown.url(), 0, -1), "0 */* x");
    EXPECT_EQ(read("assets-library://asset/asset.JPG?id=7&ext=JPG", 0, -1), "1 <none> <none>");
    EXPECT_EQ(read("assets-library:", 0, -1), "1 <none> <none>");
}

TEST_F(HLNAssetLibraryFilesystemTest, MetadataRecords)
{
    // The record holds the size, the type, a name of the form IMG_000n with the asset's extension,
    // the full path of the hlnfile form, and the date in milliseconds.
    EXPECT_EQ(brief(metadata(hlnfile(picture))),
              "1 " + HLNValue({{"size", 16},
                               {"type", "image/jpeg"},
                               {"name", "IMG_0001.JPG"},
                               {"fullPath", hlnfile(picture).substr(std::string("hlnfile://localhost/assets-library").size())},
                               {"lastModifiedDate", 1500000000250.0}})
                         .dump());
    // No date: 0, kept in the record; no type: "application/octet-stream".
    HLNPluginResult undated = metadata(unknown.url());
    EXPECT_EQ(undated.status(), HLNResultStatus::OK);
    EXPECT_EQ(undated.message()["lastModifiedDate"], 0.0);
    EXPECT_EQ(undated.message()["type"], "application/octet-stream");
    EXPECT_EQ(undated.message()["name"], "IMG_0002.HLNX");
    // A missing asset gives an error record, status 6 with code 1, not an empty record.
    EXPECT_EQ(brief(metadata("assets-library://asset/asset.JPG?id=7&ext=JPG")), "6 1");
}

TEST_F(HLNAssetLibraryFilesystemTest, ARefusedLibraryAnswersCodeTwoAndLogs)
{
    // Access refused: a read answers code 2 and logs the reason, metadata gives an error carrying
    // the same sentence, and opening for reading fails with code 2.
    store->setAccessGranted(false);
    plat::LogCapture log;
    EXPECT_EQ(read(picture.url(), 0, -1), "2 <none> <none>");
    EXPECT_TRUE(log.contains("Error: The person has not allowed access to the photo library"));
    EXPECT_EQ(brief(metadata(picture.url())), "6 \"The person has not allowed access to the photo library\"");
    std::int32_t code = 0;
    EXPECT_FALSE(fileSystem.openFileForReading(urlOf(picture.url()), code));
    EXPECT_EQ(code, 2);
    // Without any library the answer is the same.
    plat::AssetStore::setShared(nullptr);
    // With no shared store at all, reads still answer code 2, but the log names the missing
    // library instead.
    EXPECT_EQ(read(picture.url(), 0, -1), "2 <none> <none>");
    EXPECT_TRUE(log.contains("Error: There is no photo library on this device"));
}

TEST_F(HLNAssetLibraryFilesystemTest, EveryChangeIsRefused)
{
    const HLNFilesystemURL url = urlOf(picture.url());
    HLNPluginResult copied;
    fileSystem.copyFileToURL(url, "x.jpg", fileSystem, url, true, [&](HLNPluginResult result) { copied = result; });
    // Copy's callback has already run by the time this table is built, so its result sits beside
    // the synchronous ones. Each refusal has its own status and payload: some carry a code, some a
    // sentence, and setMetadata carries null.
    const std::pair<HLNPluginResult, std::string> cases[] = {
        {fileSystem.getFileForURL(url, "x", HLNValue::object()), "5 \"getFile not supported for assets-library URLs.\""},
        {fileSystem.getParentForURL(url), "6 4"},
        {fileSystem.setMetadataForURL(url, {{"com.apple.MobileBackup", 1}}), "9 null"},
        {fileSystem.removeFileAtURL(url), "6 9"},
        {fileSystem.recursiveRemoveFileAtURL(url), "5 \"removeRecursively not supported for assets-library URLs.\""},
        {fileSystem.readEntriesAtURL(url), "5 \"readEntries not supported for assets-library URLs.\""},
        {fileSystem.truncateFileAtURL(url, 0), "6 6"},
        {fileSystem.writeToFileAtURL(url, HLNBytes {'x'}, false), "6 6"},
        {copied, "6 9"},
    };
    for (const auto& [result, expected] : cases)
        EXPECT_EQ(brief(result), expected);
    EXPECT_EQ(read(picture.url(), 0, -1), "0 image/jpeg " + kContent);  // all still there
}

}  // namespace
