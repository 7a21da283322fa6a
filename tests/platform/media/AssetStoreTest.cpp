/*
 * Tests a folder-based photo library. It covers AssetURL parsing and building, saving bytes under
 * numbered IMG_ names, finding assets again after a reopen, ranged reads, refusals, and
 * asynchronous calls. Refusals come when access is off or the folder or index is unusable. The
 * fixture opens a store on a new "photos" folder. save() wraps saveAsset and returns an empty
 * Asset on error, so a test can go on after the recorded failure. Asynchronous calls do their work
 * on a background queue that the test drains by hand, then answer on the main queue, which the
 * test also runs explicitly.
 */
#include "platform/media/AssetStore.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using plat::AssetLookup;
using plat::AssetStore;
using plat::AssetURL;

// Byte-for-byte copies between text and Bytes, used to write and compare asset contents.
plat::Bytes bytesOf(const std::string& text) { return plat::Bytes(text.begin(), text.end()); }

std::string textOf(const plat::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class AssetStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = hln::test::makeTempDir() + "/photos";
        store = AssetStore::open(folder);
        ASSERT_FALSE(store->openError()) << store->openError()->reason();
    }

    plat::Asset save(const std::string& content, const std::string& extension, AssetStore::SaveOptions options = {})
    {
        auto asset = store->saveAsset(bytesOf(content), extension, options);
        EXPECT_FALSE(asset.isError()) << asset.error().reason();
        // The default Asset on error avoids calling value() on a failed result.
        return asset.isError() ? plat::Asset {} : asset.value();
    }

    std::string folder;
    std::shared_ptr<AssetStore> store;
};

TEST(AssetURLTest, ParsesOnlyTheAssetURLForm)
{
    struct Case {
        const char* text;
        const char* expected;  // "<id> <EXT>" or null: not an asset URL
    };
    // Accepted form: scheme assets-library, host asset, path asset.<EXT>, a non-empty id and an
    // ext matching the path. The extension comes back upper-cased while the id keeps its case.
    // Refused: a fragment, an id that decodes to NUL, a bad escape, a slash in ext, or any other
    // host, file name or scheme.
    const Case cases[] = {
        {"assets-library://asset/asset.JPG?id=7&ext=JPG", "7 JPG"},
        {"assets-library://asset/asset.jpg?id=ab-CD&ext=jpg", "ab-CD JPG"},
        {"assets-library://asset/asset.MOV?ext=mov&other=1&id=9", "9 MOV"},  // any order, others ignored
        {"assets-library://asset/asset.PNG?id=a%20b&ext=PNG", "a b PNG"},    // values are decoded
        {"assets-library://asset/asset.JPG?id=7&ext=PNG", nullptr},          // two extensions
        {"assets-library://asset/asset.JPG?id=&ext=JPG", nullptr},
        {"assets-library://asset/asset.JPG?ext=JPG", nullptr},
        {"assets-library://asset/asset.JPG?id=7", nullptr},
        {"assets-library://asset/asset.JPG", nullptr},
        {"assets-library://asset/asset.J/G?id=7&ext=J/G", nullptr},
        {"assets-library://asset/asset.JPG?id=%00&ext=JPG", nullptr},
        {"assets-library://asset/asset.JPG?id=%zz&ext=JPG", nullptr},
        {"assets-library://asset/asset.JPG?id=7&ext=JPG#top", nullptr},
        {"assets-library://other/asset.JPG?id=7&ext=JPG", nullptr},
        {"assets-library://asset/photo.JPG?id=7&ext=JPG", nullptr},
        {"assets-library:/asset/asset.JPG?id=7&ext=JPG", nullptr},
        {"hlnfile://localhost/assets-library/asset/asset.JPG?id=7&ext=JPG", nullptr},
        {"", nullptr},
    };
    // Joins id and extension into one string, or "none", so a failing case shows both parsed
    // fields and the input.
    for (const Case& c : cases) {
        auto url = AssetURL::parse(c.text);
        EXPECT_EQ(url ? url->id + " " + url->extension : std::string("none"), c.expected ? c.expected : "none")
            << c.text;
    }
    const AssetURL odd {"a b&c", "JPG"};
    // Building escapes the space as %20 and the & as %26 so the id stays inside its query value;
    // parsing the result gives the raw id back.
    EXPECT_EQ(odd.absoluteString(), "assets-library://asset/asset.JPG?id=a%20b%26c&ext=JPG");
    EXPECT_EQ(AssetURL::parse(odd.absoluteString())->id, "a b&c");
}

TEST_F(AssetStoreTest, SavedAssetsAreFoundAgainAfterTheStoreIsReopened)
{
    // The first option names the media kind; "photo" and "video" are accepted, while "sound" below
    // is refused.
    const plat::Asset photo = save("jpeg bytes", "jpg", {"photo", 1700000000.5, 6});
    const plat::Asset video = save("movie", "MOV", {"video", std::nullopt, 1});
    // Names count up from IMG_0001 across saves, and the lower-case "jpg" becomes "JPG" in both
    // the name and the URL.
    EXPECT_EQ(photo.fileName, "IMG_0001.JPG");
    EXPECT_EQ(video.fileName, "IMG_0002.MOV");
    EXPECT_EQ(photo.url(), "assets-library://asset/asset.JPG?id=" + photo.id + "&ext=JPG");
    EXPECT_EQ(hln::test::readFile(folder + "/IMG_0001.JPG"), "jpeg bytes");

    store.reset();  // a restart
    store = AssetStore::open(folder);
    // Every field recorded at save time must come back from the index after reopening.
    for (const plat::Asset* saved : {&photo, &video}) {
        AssetLookup found = store->lookup(saved->url());
        ASSERT_EQ(found.status, AssetLookup::Status::Found) << saved->url();
        EXPECT_EQ(found.asset->id, saved->id);
        EXPECT_EQ(found.asset->fileName, saved->fileName);
        EXPECT_EQ(found.asset->mediaType, saved->mediaType);
        EXPECT_EQ(found.asset->size, saved->size);
        EXPECT_EQ(found.asset->date, saved->date);
        EXPECT_EQ(found.asset->orientation, saved->orientation);
    }
    // Numbering resumes at 0003 after the reopen instead of restarting.
    EXPECT_EQ(save("more", "PNG").fileName, "IMG_0003.PNG");
    // A name already taken (a file put there by hand) is not overwritten.
    hln::test::writeFile(folder + "/IMG_0005.JPG", "someone else's");
    // With 0001 to 0003 used, these two saves reach the hand-written IMG_0005.JPG; the test
    // expects the later one to pick another name and leave that file alone.
    save("fourth", "JPG");
    const plat::Asset fifth = save("fifth", "JPG");
    EXPECT_NE(fifth.fileName, "IMG_0005.JPG");
    EXPECT_EQ(hln::test::readFile(folder + "/IMG_0005.JPG"), "someone else's");
    // Offset 0 with no length returns the whole file, found under whatever name was actually
    // chosen.
    EXPECT_EQ(textOf(store->read(fifth.url(), 0, std::nullopt).bytes), "fifth");
    // Only what was asked for is refused.
    auto badExtension = store->saveAsset(bytesOf("x"), "../x", {});
    ASSERT_TRUE(badExtension.isError());
    // The extension is checked before anything is written, and the reason quotes the rejected
    // value.
    EXPECT_EQ(badExtension.error().reason(), "an asset's extension is 1 to 10 letters or digits, not '../x'");
    EXPECT_TRUE(store->saveAsset(bytesOf("x"), "JPG", {"sound", std::nullopt, 1}).isError());
}

TEST_F(AssetStoreTest, ReadsTakeTheRangeAskedFor)
{
    const plat::Asset asset = save("0123456789abcdef", "JPG");
    struct Case {
        std::uint64_t offset;
        std::optional<std::uint64_t> length;
        std::string expected;
    };
    // A length past the end is clipped (14 + 100 on 16 bytes gives "ef"), and an offset at or past
    // the end gives no bytes while the lookup still reports Found.
    const Case cases[] = {
        {0, std::nullopt, "0123456789abcdef"},
        {10, std::nullopt, "abcdef"},
        {2, 3, "234"},
        {14, 100, "ef"},
        {16, std::nullopt, ""},
        {1000, 5, ""},
    };
    for (const Case& c : cases) {
        auto result = store->read(asset.url(), c.offset, c.length);
        EXPECT_EQ(result.lookup.status, AssetLookup::Status::Found);
        EXPECT_EQ(textOf(result.bytes), c.expected) << c.offset;
    }
    // Not there: another id, another extension, a file that is gone or was swapped for a link.
    const plat::Asset gone = save("gone", "JPG");
    const plat::Asset linked = save("linked", "JPG");
    fs::remove(folder + "/" + gone.fileName);
    fs::remove(folder + "/" + linked.fileName);
    hln::test::writeFile(folder + "/../outside.txt", "outside");
    fs::create_symlink(folder + "/../outside.txt", folder + "/" + linked.fileName);
    // Each of these must be NotFound with no bytes: unknown id, known id with another extension,
    // deleted file, symlink, and text that is not a URL.
    for (const std::string& url : {AssetURL {"nothing", "JPG"}.absoluteString(),
                                  AssetURL {asset.id, "PNG"}.absoluteString(), gone.url(), linked.url(),
                                  std::string("not a URL")}) {
        auto result = store->read(url, 0, std::nullopt);
        EXPECT_EQ(result.lookup.status, AssetLookup::Status::NotFound) << url;
        EXPECT_TRUE(result.bytes.empty());
    }
}

TEST_F(AssetStoreTest, ARefusedOrMissingLibraryAnswersRefusedWithTheReason)
{
    const plat::Asset asset = save("bytes", "JPG");
    // With access off, lookup, openAsset and saveAsset all refuse with the same reason; turning
    // access back on finds the untouched asset again.
    store->setAccessGranted(false);
    AssetLookup refused = store->lookup(asset.url());
    EXPECT_EQ(refused.status, AssetLookup::Status::Refused);
    EXPECT_EQ(refused.error, "The person has not allowed access to the photo library");
    // A refused open yields no file descriptor.
    EXPECT_FALSE(store->openAsset(asset.url()).fd);
    auto refusedSave = store->saveAsset(bytesOf("x"), "JPG", {});
    ASSERT_TRUE(refusedSave.isError());
    EXPECT_EQ(refusedSave.error().reason(), refused.error);
    store->setAccessGranted(true);
    EXPECT_EQ(store->lookup(asset.url()).status, AssetLookup::Status::Found);

    // A folder that cannot be made, and no library at all.
    hln::test::writeFile(folder + "/file", "in the way");
    // A plain file where a folder is needed makes the library folder impossible to create; the
    // store still opens, but lookups are refused with that path.
    auto broken = AssetStore::open(folder + "/file/photos");
    EXPECT_EQ(broken->lookup(asset.url()).status, AssetLookup::Status::Refused);
    EXPECT_EQ(broken->lookup(asset.url()).error, "cannot create the photo library's folder " + folder + "/file/photos");
    // With no folder set, the shared store has no library; setting one lets it find assets saved
    // there.
    EXPECT_EQ(AssetStore::shared()->lookup(asset.url()).error, "There is no photo library on this device");
    AssetStore::setSharedFolder(folder);
    EXPECT_EQ(AssetStore::shared()->lookup(asset.url()).status, AssetLookup::Status::Found);
    // An index that is not a database.
    const std::string other = hln::test::makeTempDir();
    // Uses the store's own index file name so the junk lands exactly where the index goes; opening
    // then fails while setting up the index.
    hln::test::writeFile(other + "/" + AssetStore::kIndexFileName, std::string(4096, 'x'));
    auto corrupt = AssetStore::open(other);
    ASSERT_TRUE(corrupt->openError());
    EXPECT_TRUE(corrupt->openError()->reason().starts_with("cannot set up the photo library's index"))
        << corrupt->openError()->reason();
}

TEST_F(AssetStoreTest, AsynchronousLookupsAnswerOnTheMainQueueAfterTheyReturn)
{
    const plat::Asset asset = save("0123456789", "JPG");
    std::vector<std::string> answers;
    // Both calls only queue work, so nothing has answered when they return.
    store->lookupAsync(asset.url(), [&](AssetLookup found) { answers.push_back(found.asset->fileName); });
    store->readAsync(asset.url(), 4, 2, [&](AssetStore::ReadResult result) {
        // Checks that the callback itself runs on the main thread.
        EXPECT_TRUE(plat::isMainThread());
        answers.push_back(textOf(result.bytes));
    });
    EXPECT_TRUE(answers.empty());
    hln::test::manualBackground().runAll();
    EXPECT_TRUE(answers.empty());  // done off the main thread, not yet answered
    plat::MainQueue::shared().runUntilIdle();
    // Answers arrive in request order; offset 4 and length 2 read "45" from "0123456789".
    EXPECT_EQ(answers, (std::vector<std::string> {"IMG_0001.JPG", "45"}));
}

}  // namespace
