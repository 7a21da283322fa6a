/*
 * Tests the helpers that turn a share reference into a file on disk: escaping link text, parsing
 * data URLs and naming their files, and the AttachmentLoader. The loader returns local files where
 * they lie. It writes decoded data URLs and downloads into new folders under its copies folder,
 * and later removes only those copies. The fixture points the loader at a temporary folder used as
 * the persistent file system, with a bundle folder inside it. That lets each test check that a
 * local reference resolves only inside those two file systems. Remote cases run against a local
 * HTTP server and check that a failed download leaves no file behind.
 */
#include "Plugins/social-sharing/SharingAttachments.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNBase64.h"
#include "Plugins/file/HLNLocalFilesystem.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/media/AssetStore.h"
#include "platform/net/HttpClient.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestImages.h"

namespace {

namespace fs = std::filesystem;
using sharing::AttachmentLoader;
using hln::test::TestHttpServer;

// Builds "data:<head>;base64,<payload>". The tests put an optional ";df:<name>" part into `head`
// after the MIME type.
std::string dataUrl(const std::string& head, const std::string& bytes) { return "data:" + head + ";base64," + HLNBase64::encode(bytes); }

// Every regular file below `dir`, relative to it.
std::vector<std::string> filesBelow(const std::string& dir)
{
    std::vector<std::string> files;
    std::error_code ignored;
    // The error_code overload turns a missing folder into an empty list instead of an exception,
    // which matters once removeCopies may have deleted the whole tree.
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), dir).string());
    }
    return files;
}

class SharingAttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The canonical form is used so the expected paths match the paths the loader resolves,
        // even when the temporary folder is reached through a link.
        dir = fs::weakly_canonical(hln::test::makeTempDir()).string();
        // The copies folder lies inside `dir`, and so inside the persistent file system the loader
        // is given.
        copies = dir + "/tmp/SocialSharing";
        fs::create_directories(dir + "/bundle/www");
        // The main bundle is set before the loader is built, so "www/..." references resolve under
        // dir/bundle.
        plat::Bundle::setMain(dir + "/bundle");
        http = std::make_shared<plat::HttpClient>();
        // The test's folder stands for the application's own; the bundle lies inside it.
        loader = std::make_unique<AttachmentLoader>(
            http, copies,
            HLNFile::FileSystems {std::make_shared<HLNLocalFilesystem>("persistent", dir),
                                  std::make_shared<HLNLocalFilesystem>("bundle", dir + "/bundle")});
    }

    std::string dir;
    std::string copies;
    std::shared_ptr<plat::HttpClient> http;
    std::unique_ptr<AttachmentLoader> loader;
};

// Link escaping keeps the first '#' and escapes any later ones ("a b#x#y" becomes "a%20b#x%23y").
// An existing '%' is left alone and query punctuation is kept. Each byte of a non-ASCII character
// is percent-encoded on its own, and quotes, blanks and brackets are escaped.
TEST(SharingText, LinksKeepTheirFirstFragmentMarkAndEscapesAsTheyAre)
{
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"a b#x#y", "a%20b#x%23y"},
        {"a%b", "a%b"},
        {"https://h/p?q=1&r=2", "https://h/p?q=1&r=2"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
        {"say \"hi\" [now]", "say%20%22hi%22%20%5Bnow%5D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plat::Url::escapeLinkText(c.text), c.escaped);
    }
}

TEST(SharingText, DataUrlsAndNames)
{
    // The MIME type is the part before ";df:", the name is the part after it, and the payload
    // decodes to its raw bytes.
    const auto pdf = sharing::parseDataUrl(dataUrl("application/pdf;df:report.pdf", "%PDF"));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->mimeType, "application/pdf");
    EXPECT_EQ(pdf->name, "report.pdf");
    EXPECT_EQ(std::string(pdf->data.begin(), pdf->data.end()), "%PDF");
    // A name holding "," stays whole: the payload starts after ";base64,".
    const auto comma = sharing::parseDataUrlHeader(dataUrl("text/plain;df:a,b.txt", "x"));
    ASSERT_TRUE(comma);
    EXPECT_EQ(comma->name, "a,b.txt");

    struct Case {
        std::string reference;
        const char* name;  // none: no data URL
    };
    // Names are cleaned before use. Slashes are dropped, so "../x" becomes "..x" and "a/b/c.pdf"
    // becomes "abc.pdf". An empty name, a bare "..", or no name at all falls back to "attachment."
    // plus an extension taken from the MIME type. A nullptr name marks input the parser rejects:
    // characters outside base64, a payload without its padding, or a data URL that is not base64
    // at all.
    const Case cases[] = {
        {dataUrl("application/pdf;df:report.pdf", "x"), "report.pdf"},
        {dataUrl("application/pdf", "x"), "attachment.pdf"},
        {dataUrl("image/png;df:../x", "x"), "..x"},
        {dataUrl("image/png;df:..", "x"), "attachment.png"},
        {dataUrl("image/png;df:", "x"), "attachment.png"},
        {dataUrl("application/pdf;df:a/b/c.pdf", "x"), "abc.pdf"},
        {"data:application/pdf;base64,!!!", nullptr},  // not strict base64
        {"data:application/pdf;base64,QQ", nullptr},   // missing padding
        {"data:text/plain,hello", nullptr},           // not base64 at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto parsed = sharing::parseDataUrl(c.reference);
        // ASSERT keeps dataUrlFileName from reading a parse result that is empty.
        ASSERT_EQ(parsed.has_value(), c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(sharing::dataUrlFileName({parsed->mimeType, parsed->name}), c.name);
        }
    }
    // The remote name is the last path segment without its query. A root path or ".." yields no
    // usable name, so safeFileName falls back to "attachment." plus the given extension.
    EXPECT_EQ(sharing::remoteFileName("https://h/a/pic.jpg?size=2"), "pic.jpg");
    EXPECT_EQ(sharing::safeFileName(sharing::remoteFileName("https://h/"), "bin"), "attachment.bin");
    EXPECT_EQ(sharing::safeFileName(sharing::remoteFileName("https://h/.."), "bin"), "attachment.bin");
    // Only the query is cut off here; the path stays whole, leading folders included.
    EXPECT_EQ(sharing::basenameFromAttachmentPath("/a/b.png?x=1"), "/a/b.png");
    EXPECT_EQ(sharing::mimeTypeFromFileExtension("png"), "image/png");
    EXPECT_EQ(sharing::mimeTypeFromFileExtension(""), std::nullopt);
}

// Local references come back as the file itself, and the copies list stays empty. A file URL is
// percent-decoded, and "www/..." resolves inside the bundle. A missing file, a folder, or no
// reference at all gives nothing. A picture carries the file's bytes and path, and a text file is
// no picture.
TEST_F(SharingAttachmentsTest, LocalFilesGoAsTheyAreAndCopiesStayInTheirOwnFolders)
{
    const std::string png = hln::test::makePng(4, 3);
    hln::test::writeFile(dir + "/photo.png", png);
    hln::test::writeFile(dir + "/with blank.txt", "text");
    hln::test::writeFile(dir + "/bundle/www/pic.jpg", hln::test::makeJpeg(2, 2));
    hln::test::writeFile(dir + "/report.pdf", "mine");

    // Local references: the file itself, never a copy.
    EXPECT_EQ(loader->file(dir + "/photo.png"), dir + "/photo.png");
    EXPECT_EQ(loader->file("file://" + dir + "/with%20blank.txt"), dir + "/with blank.txt");
    EXPECT_EQ(loader->file("www/pic.jpg"), dir + "/bundle/www/pic.jpg");
    EXPECT_EQ(loader->file(dir + "/missing.txt"), std::nullopt);
    EXPECT_EQ(loader->file(dir), std::nullopt);  // a folder is no file
    EXPECT_EQ(loader->file(std::nullopt), std::nullopt);
    const auto picture = loader->picture("file://" + dir + "/photo.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(std::string(picture->bytes.begin(), picture->bytes.end()), png);
    EXPECT_EQ(picture->path, dir + "/photo.png");
    EXPECT_TRUE(loader->picture("www/pic.jpg"));
    EXPECT_FALSE(loader->picture(dir + "/with blank.txt"));
    EXPECT_TRUE(loader->copies().empty());

    // Data URLs become copies, each in a fresh folder of the private one, whatever the name.
    for (const char* name : {"report.pdf", "../report.pdf", "..", "report.pdf"}) {
        SCOPED_TRACE(name);
        const auto copy = loader->file(dataUrl(std::string("application/pdf;df:") + name, "new"));
        ASSERT_TRUE(copy);
        EXPECT_EQ(fs::path(*copy).parent_path().parent_path(), fs::path(copies));
        EXPECT_EQ(hln::test::readFile(*copy), "new");
    }
    EXPECT_EQ(loader->copies().size(), 4u);
    EXPECT_EQ(hln::test::readFile(dir + "/report.pdf"), "mine");
    // An undecodable data URL is nothing, and writes nothing.
    EXPECT_EQ(loader->file("data:application/pdf;df:bad.pdf;base64,@@@"), std::nullopt);
    EXPECT_EQ(loader->copies().size(), 4u);
    // A large payload decodes piece by piece: whole, or nothing when any piece is bad
    // (padding before the end included).
    std::string big(200 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    const auto bigCopy = loader->file(dataUrl("application/octet-stream;df:big.bin", big));
    ASSERT_TRUE(bigCopy);
    EXPECT_EQ(hln::test::readFile(*bigCopy), big);
    const std::string text = HLNBase64::encode(big);
    // The first bad payload has '@' at character 100000, in the middle. The second places "QQ=="
    // at characters 65532 to 65535, so padding appears at a 4-character boundary before the end.
    // Both are rejected, and the copies count stays at 5: the four named copies plus the big one.
    for (const std::string& bad : {text.substr(0, 100000) + "@" + text.substr(100001),
                                   text.substr(0, 65532) + "QQ==" + text.substr(65536)}) {
        EXPECT_EQ(loader->file("data:application/octet-stream;df:big.bin;base64," + bad), std::nullopt);
    }
    EXPECT_EQ(loader->copies().size(), 5u);

    // The loader removes exactly its copies, and their folders; nothing else.
    hln::test::writeFile(copies + "/other.txt", "not ours");
    loader->removeCopies();
    EXPECT_EQ(filesBelow(copies), (std::vector<std::string> {"other.txt"}));  // no part of a bad payload either
    EXPECT_TRUE(fs::exists(dir + "/report.pdf"));
}

// Local references reach only the page's file systems: a path, a file URL, a "www/"
// reference climbing out of the bundle or a link out is no file and no picture, with one
// log line per reference, and nothing is copied. Only paths and file URLs name local files.
TEST_F(SharingAttachmentsTest, LocalReferencesOutsideThePagesFileSystemsAreNothing)
{
    // A second temporary folder lies outside both file systems and holds the targets that must
    // stay unreachable.
    const std::string outside = fs::weakly_canonical(hln::test::makeTempDir()).string();
    const std::string png = hln::test::makePng(2, 2);
    hln::test::writeFile(outside + "/secret.png", png);
    hln::test::writeFile(outside + "/secret.txt", "secret");
    // A link inside the persistent folder points outside it. The loader resolves links, so this
    // reference must be refused as well.
    fs::create_symlink(outside + "/secret.png", dir + "/link.png");
    hln::test::writeFile(dir + "/own.txt", "own");  // the app's own, but no sharing form names it so
    // "www" lies in bundle/. So "www/.." climbs to the bundle, the next ".." climbs to `dir`, and
    // the relative part reaches the outside folder.
    const std::string up = "www/../../" + fs::relative(outside, dir).string();
    // Both picture() and file() are called for every reference, yet exactly one matching log line
    // is expected per reference. The capture is cleared at the end of each round.
    plat::LogCapture log;
    for (const std::string& reference :
         {outside + "/secret.txt", "file://" + outside + "/secret.png", "file://localhost" + outside + "/secret.txt",
          up + "/secret.txt", up + "/secret.png", dir + "/link.png", "file://" + dir + "/link.png",
          "www/%2e%2e/%2e%2e/" + fs::relative(outside, dir).string() + "/secret.txt",
          std::string("hlnfile://localhost/persistent/own.txt"), std::string("own.txt")}) {
        SCOPED_TRACE(reference);
        EXPECT_FALSE(loader->picture(reference));
        EXPECT_EQ(loader->file(reference), std::nullopt);
        EXPECT_EQ(log.count(" is no file the application may share: "), 1u);
        log.clear();
    }
    EXPECT_TRUE(loader->copies().empty());
    // Inside them, through ".." and links alike, the resolved path is what goes on.
    hln::test::writeFile(dir + "/bundle/www/pic.png", png);
    fs::create_symlink(dir + "/bundle/www/pic.png", dir + "/inside.png");
    EXPECT_EQ(loader->file("www/../www/pic.png"), dir + "/bundle/www/pic.png");
    EXPECT_EQ(loader->file(dir + "/inside.png"), dir + "/bundle/www/pic.png");
    const auto picture = loader->picture("file://" + dir + "/inside.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->path, dir + "/bundle/www/pic.png");
}

TEST_F(SharingAttachmentsTest, PicturesFromDataUrlsAndTheLibrary)
{
    const std::string png = hln::test::makePng(2, 2);
    // The picture is written into a copy that keeps its ";df:" name. A PNG MIME type with bytes
    // that are no image gives no picture, and so does base64 that does not decode.
    const auto picture = loader->picture(dataUrl("image/png;df:dot.png", png));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->name, "dot.png");
    EXPECT_EQ(hln::test::readFile(picture->path), png);
    EXPECT_FALSE(loader->picture(dataUrl("image/png", "no picture")));
    EXPECT_FALSE(loader->picture("data:image/png;base64,@@"));

    // The asset store's folder is set before saving, so asset->url() names a file the loader can
    // read back byte for byte. An asset URL with an unknown id gives nothing.
    plat::AssetStore::setSharedFolder(dir + "/photos");
    const plat::Bytes jpeg = [] {
        const auto text = hln::test::makeJpeg(3, 3);
        return plat::Bytes(text.begin(), text.end());
    }();
    const auto asset = plat::AssetStore::shared()->saveAsset(jpeg, "jpg", {});
    ASSERT_TRUE(asset);
    const auto fromLibrary = loader->picture(asset->url());
    ASSERT_TRUE(fromLibrary);
    EXPECT_EQ(fromLibrary->bytes, jpeg);
    EXPECT_FALSE(loader->picture("assets-library://asset/asset.JPG?id=nothing&ext=JPG"));
}

TEST_F(SharingAttachmentsTest, RemoteFilesAreDownloadedOnceAndFailuresLeaveNothing)
{
    TestHttpServer server;
    const std::string jpeg = hln::test::makeJpeg(2, 2);
    // Each path gets a fixed reply. /dropped.pdf starts a chunked 200 response, sends one chunk
    // and closes without the final chunk.
    server.handle("/a/pic.jpg", [&](TestHttpServer::Exchange& exchange) { exchange.respond(200, {}, jpeg); });
    server.handle("/doc.pdf", [&](TestHttpServer::Exchange& exchange) { exchange.respond(200, {}, "pdf"); });
    server.handle("/missing.pdf", [&](TestHttpServer::Exchange& exchange) { exchange.respond(404, {}, "nope"); });
    server.handle("/dropped.pdf", [&](TestHttpServer::Exchange& exchange) {
        exchange.respondChunked(200);
        exchange.chunk("part");
        exchange.close();
    });
    server.handle("/", [&](TestHttpServer::Exchange& exchange) { exchange.respond(200, {}, "root"); });

    // A picture: getImage and getFile share the one download.
    const std::string pictureUrl = server.url("/a/pic.jpg?size=2");
    const auto picture = loader->picture(pictureUrl);
    ASSERT_TRUE(picture);
    EXPECT_EQ(fs::path(picture->path).filename(), "pic.jpg");
    EXPECT_EQ(loader->file(pictureUrl), picture->path);
    // No picture: read once as a file too.
    const auto document = server.url("/doc.pdf");
    // The PDF is not an image, yet the file() call that follows still gets its bytes. The request
    // count of 3 shows that each of the three URLs was fetched only once.
    EXPECT_FALSE(loader->picture(document));
    const auto copy = loader->file(document);
    ASSERT_TRUE(copy);
    EXPECT_EQ(hln::test::readFile(*copy), "pdf");
    // A root has no name: the fallback, still in the private folder.
    const auto root = loader->file(server.url("/"));
    ASSERT_TRUE(root);
    EXPECT_EQ(fs::path(*root).filename(), "attachment.bin");
    EXPECT_EQ(server.requestCount(), 3u);

    // The snapshot is taken before the failures. A 404, a truncated chunked body and a refused
    // connection each give nothing and leave the copies folder unchanged.
    const auto before = filesBelow(copies);
    EXPECT_EQ(loader->file(server.url("/missing.pdf")), std::nullopt);
    EXPECT_EQ(loader->file(server.url("/dropped.pdf")), std::nullopt);
    EXPECT_EQ(loader->file("http://127.0.0.1:" + std::to_string(TestHttpServer::refusedPort()) + "/x.pdf"), std::nullopt);
    EXPECT_EQ(filesBelow(copies), before);
}

}  // namespace
