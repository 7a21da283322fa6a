/*
 * Tests the file plugin as the page and other plugins see it. It checks which file systems the
 * preferences register and in what order, how each action answers, which folders stay out of
 * reach, the gate that other plugins open page files through, and the hlnfile protocol that serves
 * files to the host's views. The fixture builds an app container in a temporary folder and makes
 * it current. start() then creates a fake host with the plugin as the service "File", and call()
 * runs one action and checks that it gave exactly one final answer. The plugin is process-wide, so
 * a test that starts it twice resets it in between.
 */
#include "Plugins/file/HLNFile.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewEngine.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"
#include "Plugins/file/HLNFilesystemURLProtocol.h"
#include "Plugins/file/HLNLocalFilesystem.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Log.h"
#include "platform/media/AssetStore.h"
#include "platform/net/UrlLoadingSchemes.h"
#include "platform/web/WebSession.h"
#include <unistd.h>
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using hln::test::FakeHost;
using hln::test::readFile;
using hln::test::writeFile;

// The process-wide file plugin is forgotten before every test of this executable (the
// transfer tests too).
HLN_RESET_BEFORE_EVERY_TEST(HLNFile::resetForTesting);

// A host with an app container of its own in a temporary folder and the file plugin as
// the service "File", created at once with the preferences given.
class HLNFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Canonical forms, so these paths compare equal with the canonical local paths the plugin
        // reports.
        container = fs::weakly_canonical(hln::test::makeTempDir()).string();
        dirs = plat::AppDirs::create("org.hollin.filetest", container);
        ASSERT_TRUE(dirs);
        plat::AppDirs::setCurrent(dirs);
        // The bundle gets a temporary folder of its own, apart from the container, so the "bundle"
        // file system has a root separate from Documents and Library.
        plat::Bundle::setMain(hln::test::makeTempDir());
        documents = fs::weakly_canonical(dirs->documentsDirectory()).string();
        library = fs::weakly_canonical(dirs->libraryDirectory()).string();
        tmp = fs::weakly_canonical(dirs->temporaryDirectory()).string();
    }
    // Each call makes a new host, so the answers of an earlier start never mix in; the preferences
    // reach the plugin through the host's settings. getCommandInstance creates the plugin at once,
    // and that is when the preferences are read and the file systems registered. Call
    // HLNFile::resetForTesting() before starting again, since the process keeps one published
    // plugin.
    std::shared_ptr<HLNFile> start(HLNValue settings = HLNValue::object())
    {
        host = FakeHost::create();
        host->settingsValue = std::move(settings);
        host->factories().registerClass<HLNFile>("HLNFile");
        host->mapService("File", "HLNFile");
        plugin = std::static_pointer_cast<HLNFile>(host->getCommandInstance("File"));
        return plugin;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        for (const auto& fileSystem : plugin->fileSystems())
            list.push_back(fileSystem->name());
        return list;
    }

    // Runs one action and everything it queued; "status message-JSON" of its one answer.
    std::string call(const std::string& action, HLNValue arguments)
    {
        // Comparing the page's callback count before and after the call catches an action that
        // also answered some other call; exactly one answer is expected, and it must not keep its
        // callback.
        const std::size_t before = host->page().callbacks().size();
        const auto answers = host->call("File", action, std::move(arguments));
        EXPECT_EQ(host->page().callbacks().size(), before + answers.size()) << action << ": answers to another call";
        EXPECT_EQ(answers.size(), 1u) << action;
        if (answers.size() != 1)
            return "<" + std::to_string(answers.size()) + " answers>";
        EXPECT_EQ(answers.back().keepCallback, 0);
        // Kept so the test can look inside a record that the returned line only shows as JSON.
        lastMessage = answers.back().message;
        return std::to_string(answers.back().status) + " " + answers.back().messageJSON;
    }

    static std::string url(const std::string& fileSystem, const std::string& path)
    {
        return "hlnfile://localhost/" + fileSystem + path;
    }

    std::string container, documents, library, tmp;
    std::shared_ptr<const plat::AppDirs> dirs;
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<HLNFile> plugin;
    HLNValue lastMessage;
};

TEST_F(HLNFileTest, RegistersTheFileSystemsInOrderFromThePreferences)
{
    struct Case {
        const char* persistent;  // null: absent
        const char* extras;      // null: absent
        std::vector<std::string> names;
        std::vector<std::string> logged;
    };
    // By default the container's folders and the bundle only: the whole disk ("root") only
    // when config.xml asks, and then the log says so.
    const std::vector<std::string> defaults = {"temporary", "persistent", "assets-library", "library",
                                               "library-nosync", "documents", "documents-nosync", "cache",
                                               "bundle"};
    const std::string rootLine = "File: the file system \"root\" gives the page the whole disk";
    // Temporary, persistent and assets-library come first in every case. Names match without
    // regard to case ("Root", "LIBRARY"), and a repeated name is kept once, at its first place. A
    // name with a leading space, an unknown name and an empty one are each logged and skipped.
    const Case cases[] = {
        {nullptr, nullptr, defaults, {}},
        {nullptr, "documents,Root", {"temporary", "persistent", "assets-library", "documents", "root"}, {rootLine}},
        {"LIBRARY", "Documents,library,DOCUMENTS", {"temporary", "persistent", "assets-library", "documents", "library"}, {}},
        {"compatibility", "documents, cache,nothing,,documents", {"temporary", "persistent", "assets-library", "documents"},
         {"Unrecognized extra filesystem identifier:  cache", "Unrecognized extra filesystem identifier: nothing",
          "Unrecognized extra filesystem identifier: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extras ? c.extras : "(default)");
        // Reset on each pass, or the plugin published by the previous case would stay.
        HLNFile::resetForTesting();
        HLNValue settings = HLNValue::object();
        if (c.persistent)
            settings["iospersistentfilelocation"] = c.persistent;
        if (c.extras)
            settings["iosextrafilesystems"] = c.extras;
        plat::LogCapture log;
        start(settings);
        EXPECT_EQ(names(), c.names);
        for (const auto& line : c.logged)
            EXPECT_TRUE(log.contains(line)) << line;
        // The whole-disk warning must appear only when "root" was asked for.
        if (std::find(c.names.begin(), c.names.end(), "root") == c.names.end()) {
            EXPECT_FALSE(log.contains(rootLine));
        }
        EXPECT_EQ(HLNFile::filePlugin(), plugin);
    }
    // The roots: "library" puts persistent in Library/files; the no-backup folders exist.
    EXPECT_EQ(std::static_pointer_cast<HLNLocalFilesystem>(plugin->fileSystemByName("persistent"))->fsRoot(),
              documents);
    HLNFile::resetForTesting();
    start({{"iospersistentfilelocation", "library"}});
    EXPECT_EQ(std::static_pointer_cast<HLNLocalFilesystem>(plugin->fileSystemByName("persistent"))->fsRoot(),
              library + "/files");
    EXPECT_TRUE(fs::is_directory(library + "/NoCloud"));
    EXPECT_TRUE(fs::is_directory(documents + "/NoCloud"));
}

TEST_F(HLNFileTest, ARootThatCannotBeMadeIsLeftOutAndLaterNumbersMoveUp)
{
    // A regular file stands where Library/files should be, so the persistent root cannot be
    // created.
    writeFile(library + "/files", "a file where the folder should be");
    plat::LogCapture log;
    start({{"iospersistentfilelocation", "library"}, {"iosextrafilesystems", "documents"}});
    // Persistent is left out, and the later file systems move up the list.
    EXPECT_EQ(names(), (std::vector<std::string> {"temporary", "assets-library", "documents"}));
    EXPECT_TRUE(log.contains("Unable to create library directory: "));
    // requestFileSystem takes a position in that list as its type, so type 1 now names
    // assets-library and type 2 names documents.
    EXPECT_EQ(call("requestFileSystem", {1, 0}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.value("name", ""), "assets-library");
    EXPECT_EQ(call("requestFileSystem", {2, 0}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.value("name", ""), "documents");
}

TEST_F(HLNFileTest, ABadPersistentLocationStopsTheApplication)
{
    // While this lives, fatal errors throw, so the test can watch the start fail instead of the
    // process ending.
    plat::ScopedThrowingFatalHandler throwing;
    plat::LogCapture log;
    EXPECT_THROW(start({{"iospersistentfilelocation", "elsewhere"}}), plat::FatalError);
    EXPECT_TRUE(log.contains("File plugin configuration error: Please set iosPersistentFileLocation"));
    EXPECT_EQ(HLNFile::filePlugin(), nullptr);  // nothing half-built was published
}

TEST_F(HLNFileTest, RequestFileSystemChecksTheTypeAndTheFreeSpace)
{
    start();
    // The arguments are the type and the requested size. The temporary root is a directory record
    // with full path "/" and a native file URL of the temporary folder ending in "/".
    EXPECT_EQ(call("requestFileSystem", {0, 0}), "1 " + HLNValue({{"name", "temporary"},
                                                                  {"root",
                                                                   {{"isFile", false},
                                                                    {"isDirectory", true},
                                                                    {"fullPath", "/"},
                                                                    {"name", "/"},
                                                                    {"filesystemName", "temporary"},
                                                                    {"nativeURL", "file://" + tmp + "/"}}}})
                                                            .dump());
    EXPECT_EQ(call("requestFileSystem", {1, 1024}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.value("name", ""), "persistent");
    EXPECT_EQ(call("requestFileSystem", {nullptr}).substr(0, 2), "1 ");  // missing: temporary
    EXPECT_EQ(lastMessage.value("name", ""), "temporary");
    plat::LogCapture log;
    // Types outside the list, above it or below it, answer status 9 with code 1, and each one is
    // logged.
    EXPECT_EQ(call("requestFileSystem", {9, 0}), "9 1");
    EXPECT_EQ(call("requestFileSystem", {-1, 0}), "9 1");
    EXPECT_EQ(log.count("No filesystem of type requested"), 2u);
    EXPECT_EQ(call("requestFileSystem", {1, -1}), "6 10");  // -1 is the largest size
    // Every file system comes back as a root record in list order: nine by default, with the photo
    // library third and the bundle last.
    EXPECT_EQ(call("requestAllFileSystems", HLNValue::array()).substr(0, 2), "1 ");
    ASSERT_EQ(lastMessage.size(), 9u);
    EXPECT_EQ(lastMessage[2].value("nativeURL", ""), "assets-library://");
    EXPECT_EQ(lastMessage[8].value("filesystemName", ""), "bundle");
}

TEST_F(HLNFileTest, RequestAllPathsAnswersSevenFolderURLs)
{
    start();
    EXPECT_EQ(call("requestAllPaths", HLNValue::array()).substr(0, 2), "1 ");
    // Seven folders, each a file URL ending with "/"; the synced-data folder is Library/Cloud, and
    // it is created along the way.
    ASSERT_EQ(lastMessage.size(), 7u) << lastMessage.dump();
    for (const auto& [key, value] : lastMessage.items()) {
        EXPECT_TRUE(value.get<std::string>().starts_with("file:///")) << key;
        EXPECT_TRUE(value.get<std::string>().ends_with("/")) << key;
    }
    EXPECT_EQ(lastMessage.value("syncedDataDirectory", ""), "file://" + library + "/Cloud/");
    EXPECT_TRUE(fs::is_directory(library + "/Cloud"));
}

TEST_F(HLNFileTest, ALocalPathIsNamedByTheFileSystemWithTheShortestFullPath)
{
    // Every default extra plus "root", so some paths lie under several file systems at once.
    start({{"iosextrafilesystems", std::string(HLNFile::kDefaultExtraFileSystems) + ",root"}});
    // Documents2 shares the "Documents" prefix but is not inside the Documents folder.
    fs::create_directories(container + "/Documents2");
    fs::create_directories(library + "/NoCloud");
    writeFile(library + "/NoCloud/x", "x");
    // A link from Documents into Library/NoCloud, used by the file URL case below.
    fs::create_symlink(library + "/NoCloud", documents + "/link");
    struct Case {
        std::string localPath;
        std::string expected;  // "<fs> <full path>" or "none"
    };
    // Of the file systems holding a path, the one giving the shortest full path names it:
    // Library/NoCloud/x is "/NoCloud/x" under library but "/x" under library-nosync. Prefixes
    // match only at folder boundaries, so Documents2 falls to root, whose full path is the whole
    // local path.
    const Case cases[] = {
        {library + "/NoCloud/x", "library-nosync /x"},
        {documents + "/a", "persistent /a"},  // tie with "documents": the earlier one
        {tmp + "/t", "temporary /t"},
        {container + "/Documents2/y", "root " + container + "/Documents2/y"},  // not in Documents
        {"/etc/hostname", "root /etc/hostname"},
    };
    auto describe = [](const std::optional<HLNFilesystemURL>& url) {
        return url ? *url->fileSystemName() + " " + *url->fullPath() : std::string("none");
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(plugin->fileSystemURLforLocalPath(c.localPath)), c.expected) << c.localPath;
    // A file URL through a link resolves first.
    EXPECT_EQ(describe(plugin->fileSystemURLforArg("file://" + documents + "/link/x")), "library-nosync /x");

    HLNFile::resetForTesting();
    start({{"iosextrafilesystems", "documents"}});
    // Without "root", a path outside every file system has no URL.
    EXPECT_EQ(describe(plugin->fileSystemURLforLocalPath("/etc/hostname")), "none");
}

TEST_F(HLNFileTest, ResolveLocalFileSystemURIAnswersTheEntryOrAnError)
{
    start();
    writeFile(documents + "/a b.txt", "abc");
    // An unknown file system, a null argument and a missing argument all answer status 9 with code
    // 5; a missing file in a known file system answers code 1.
    EXPECT_EQ(call("resolveLocalFileSystemURI", {url("nothing", "/a")}), "9 5");
    EXPECT_EQ(call("resolveLocalFileSystemURI", {nullptr}), "9 5");
    EXPECT_EQ(call("resolveLocalFileSystemURI", HLNValue::array()), "9 5");
    EXPECT_EQ(call("resolveLocalFileSystemURI", {url("persistent", "/missing")}), "6 1");
    // The file URL is percent-decoded, so "a%20b.txt" resolves to the entry "/a b.txt".
    EXPECT_EQ(call("resolveLocalFileSystemURI", {"file://" + documents + "/a%20b.txt"}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.value("filesystemName", ""), "persistent");
    EXPECT_EQ(lastMessage.value("fullPath", ""), "/a b.txt");
    HLNFile::resetForTesting();
    start({{"iosextrafilesystems", "documents"}});
    // Without "root", a local path outside the container cannot be resolved.
    EXPECT_EQ(call("resolveLocalFileSystemURI", {"file:///etc/hostname"}), "9 5");
}

TEST_F(HLNFileTest, RemoveRefusesEveryFormOfARoot)
{
    start();
    writeFile(documents + "/keep/file", "kept");
    writeFile(tmp + "/t", "kept");
    // Each spelling names the root once "." and ".." are folded and the query is dropped, and ".."
    // above the root stays at the root. Both kinds of removal refuse each one with code 6, on two
    // file systems.
    for (const std::string path : {"/", "//", "/.", "/keep/..", "/..", "/./", "/keep/../..", "/?q"}) {
        for (const char* action : {"remove", "removeRecursively"}) {
            EXPECT_EQ(call(action, {url("persistent", path)}), "6 6") << action << " " << path;
            EXPECT_EQ(call(action, {url("temporary", path)}), "6 6") << action << " " << path;
        }
    }
    // Also refused through a file system named "root", and through a plain file URL of the
    // Documents folder.
    EXPECT_EQ(call("removeRecursively", {url("root", "/.")}), "6 6");
    EXPECT_EQ(call("removeRecursively", {"file://" + documents}), "6 6");
    // Nothing under either root was touched by any of the refused calls.
    EXPECT_EQ(readFile(documents + "/keep/file"), "kept");
    EXPECT_EQ(readFile(tmp + "/t"), "kept");
    // Below the root it works; a name outside any file system is 6/1.
    EXPECT_EQ(call("removeRecursively", {url("persistent", "/keep")}), "1 null");
    EXPECT_FALSE(fs::exists(documents + "/keep"));
    EXPECT_EQ(call("remove", {url("nothing", "/a")}), "6 1");
    // A number in place of a URL is answered like an unknown file system.
    EXPECT_EQ(call("remove", {42}), "6 1");
}

TEST_F(HLNFileTest, CopyAndMoveTakeOnlyANameForTheNewItem)
{
    start();
    writeFile(documents + "/src.txt", "source");
    fs::create_directories(documents + "/dir/sub");
    const std::string src = url("persistent", "/src.txt");
    const std::string dir = url("persistent", "/dir/sub");
    struct Case {
        const char* action;
        HLNValue arguments;
        std::string expected;
    };
    // A missing source or destination answers code 1. A missing, empty, "." or ".." name, or one
    // holding "/", ":", "?", "#" or a NUL byte, answers code 5 before anything is copied or moved,
    // so "../../../x" cannot place the item above the destination; the checks after the loop
    // confirm this.
    const Case cases[] = {
        {"copyTo", {src}, "6 1"},
        {"copyTo", {src, nullptr, "x"}, "6 1"},
        {"moveTo", {nullptr, dir, "x"}, "6 1"},
        {"copyTo", {src, dir, nullptr}, "6 5"},
        {"copyTo", {src, dir, ""}, "6 5"},
        {"copyTo", {src, dir, "."}, "6 5"},
        {"moveTo", {src, dir, ".."}, "6 5"},
        {"moveTo", {src, dir, "../../../x"}, "6 5"},
        {"moveTo", {src, dir, "a/b"}, "6 5"},
        {"copyTo", {src, dir, "a:b"}, "6 5"},
        {"copyTo", {src, dir, "a?b"}, "6 5"},
        {"copyTo", {src, dir, "a#b"}, "6 5"},
        {"copyTo", {src, dir, std::string("a\0b", 3)}, "6 5"},
        {"copyTo", {src, url("nothing", "/"), "x"}, "6 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.action, c.arguments), c.expected) << c.action << " " << c.arguments.dump();
    EXPECT_FALSE(fs::exists(documents + "/x"));
    EXPECT_FALSE(fs::exists(container + "/x"));
    EXPECT_EQ(readFile(documents + "/src.txt"), "source");

    // Two arguments: the source's own name; three: the name given.
    EXPECT_EQ(call("copyTo", {src, dir}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.value("fullPath", ""), "/dir/sub/src.txt");
    // A move with a name given leaves nothing at the source.
    EXPECT_EQ(call("moveTo", {src, url("temporary", "/"), "moved.txt"}).substr(0, 2), "1 ");
    EXPECT_EQ(readFile(tmp + "/moved.txt"), "source");
    EXPECT_FALSE(fs::exists(documents + "/src.txt"));
}

TEST_F(HLNFileTest, ARootIsCopiedButNeverMoved)
{
    start();
    writeFile(documents + "/a.txt", "a");
    writeFile(documents + "/sub/b.txt", "b");
    const std::string root = url("persistent", "/");
    // A whole root is copied as a new directory in the destination, contents included.
    EXPECT_EQ(call("copyTo", {root, url("temporary", "/"), "copy"}),
              "1 " + HLNValue({{"isFile", false},
                               {"isDirectory", true},
                               {"fullPath", "/copy/"},
                               {"name", "copy"},
                               {"filesystemName", "temporary"},
                               {"nativeURL", "file://" + tmp + "/copy/"}})
                         .dump());
    EXPECT_EQ(readFile(tmp + "/copy/a.txt"), "a");
    EXPECT_EQ(readFile(tmp + "/copy/sub/b.txt"), "b");
    // Two arguments: the copy is named as the root's URL ends, by its file system.
    EXPECT_EQ(call("copyTo", {root, url("temporary", "/")}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.value("fullPath", ""), "/persistent/");
    EXPECT_EQ(readFile(tmp + "/persistent/sub/b.txt"), "b");
    // Not into itself; never moved.
    EXPECT_EQ(call("copyTo", {root, url("persistent", "/sub"), "again"}), "6 9");
    EXPECT_EQ(call("moveTo", {root, url("temporary", "/"), "moved"}), "6 9");
    EXPECT_EQ(call("moveTo", {url("temporary", "/."), url("persistent", "/"), "moved"}), "6 9");
    EXPECT_FALSE(fs::exists(tmp + "/moved"));
    EXPECT_FALSE(fs::exists(documents + "/moved"));
    EXPECT_EQ(readFile(documents + "/a.txt"), "a");
}

TEST_F(HLNFileTest, TheHostsPrivateFoldersAreInNoFileSystem)
{
    start();
    const std::string preferences = library + "/Preferences";
    const std::string cookies = library + "/Cookies";
    writeFile(preferences + "/org.hollin.filetest.json", "{}");
    writeFile(cookies + "/transfers.cookies", "secret");
    writeFile(library + "/Caches/WebKit/cache.db", "cache");
    writeFile(library + "/Caches/mine.txt", "mine");
    writeFile(library + "/WebKit/local.db", "data");
    writeFile(documents + "/doc.txt", "doc");
    const std::string prefs = url("library", "/Preferences/org.hollin.filetest.json");
    struct Case {
        const char* action;
        HLNValue arguments;
    };
    // The three private Library folders, and the same cache folder reached inside Caches through
    // "cache", stay out of reach under any file system and any spelling. Each action answers code
    // 2, whether it reads, writes, lists, resolves, or removes a folder holding one, or copies or
    // moves into, out of or over one.
    const Case refused[] = {
        {"readAsText", {prefs, "UTF-8", 0, -1}},
        {"readAsArrayBuffer", {url("library", "/Cookies/transfers.cookies"), 0, -1}},
        {"readAsDataURL", {url("cache", "/WebKit/cache.db"), 0, -1}},  // the same folder through "cache"
        {"write", {url("library", "/Cookies/transfers.cookies"), "planted", 0}},
        {"write", {url("library", "/WebKit/new.db"), "planted", 0}},
        {"truncate", {prefs, 0}},
        {"getFile", {url("library", "/"), "Preferences/org.hollin.filetest.json", HLNValue::object()}},
        {"getFile", {url("library", "/Cookies"), "new", {{"create", true}}}},
        {"getDirectory", {url("library", "/"), "./WebKit/../WebKit", HLNValue::object()}},
        {"readEntries", {url("library", "/Preferences")}},
        {"getFileMetadata", {prefs}},
        {"getParent", {prefs}},
        {"resolveLocalFileSystemURI", {"file://" + preferences + "/org.hollin.filetest.json"}},
        {"remove", {prefs}},
        {"removeRecursively", {url("library", "/Caches")}},  // holds WebKit's cache
        {"copyTo", {url("persistent", "/doc.txt"), url("library", "/Preferences"), "doc.txt"}},  // into
        {"copyTo", {url("library", "/Caches"), url("temporary", "/"), "caches"}},                // holding one
        {"moveTo", {url("library", "/Cookies/transfers.cookies"), url("temporary", "/"), "stolen"}},  // out
        {"moveTo", {url("library", "/WebKit"), url("temporary", "/"), "stolen"}},
        {"moveTo", {url("persistent", "/doc.txt"), url("library", "/"), "Cookies"}},  // over one
    };
    for (const Case& c : refused)
        EXPECT_EQ(call(c.action, c.arguments), "6 2") << c.action << " " << c.arguments.dump();
    // Every private file is unchanged, and no planted or copied-out file exists.
    EXPECT_EQ(readFile(preferences + "/org.hollin.filetest.json"), "{}");
    EXPECT_EQ(readFile(cookies + "/transfers.cookies"), "secret");
    EXPECT_EQ(readFile(library + "/Caches/WebKit/cache.db"), "cache");
    EXPECT_EQ(readFile(library + "/WebKit/local.db"), "data");
    EXPECT_FALSE(fs::exists(library + "/WebKit/new.db"));
    EXPECT_FALSE(fs::exists(preferences + "/doc.txt"));
    EXPECT_FALSE(fs::exists(tmp + "/stolen"));
    EXPECT_FALSE(fs::exists(tmp + "/caches"));
    EXPECT_EQ(readFile(documents + "/doc.txt"), "doc");

    // The rest of Library is the page's: listings leave the private folders out.
    EXPECT_EQ(call("readAsText", {url("library", "/Caches/mine.txt"), "UTF-8", 0, -1}), "1 \"mine\"");
    // Listing Caches hides the private folder inside it, leaving only mine.txt.
    EXPECT_EQ(call("readEntries", {url("library", "/Caches")}).substr(0, 2), "1 ");
    ASSERT_EQ(lastMessage.size(), 1u);
    EXPECT_EQ(lastMessage[0].value("name", ""), "mine.txt");
    EXPECT_EQ(call("readEntries", {url("library", "/")}).substr(0, 2), "1 ");
    for (const auto& entry : lastMessage)
        EXPECT_TRUE(entry.value("name", "") != "Preferences" && entry.value("name", "") != "Cookies"
                    && entry.value("name", "") != "WebKit")
            << entry.dump();
    // A copy into Caches itself, which is not private, still works.
    EXPECT_EQ(call("copyTo", {url("persistent", "/doc.txt"), url("library", "/Caches"), "doc.txt"}).substr(0, 2), "1 ");
    EXPECT_EQ(readFile(library + "/Caches/doc.txt"), "doc");
}

TEST_F(HLNFileTest, WriteCutsAtThePositionThenAppends)
{
    start();
    const std::string file = documents + "/w.txt";
    const std::string target = url("persistent", "/w.txt");
    writeFile(file, "0123456789");
    // The string is written as UTF-8, six bytes counting the two of é. The file is cut at the
    // position first, so nothing of "0123456789" remains.
    EXPECT_EQ(call("write", {target, "h\u00e9llo", 0}), "1 6");
    EXPECT_EQ(readFile(file), "h\u00e9llo");
    writeFile(file, "0123456789");
    // A position past the end is reached by padding with zero bytes, ten here, before "end" is
    // written.
    EXPECT_EQ(call("write", {target, "end", 20}), "1 3");
    EXPECT_EQ(readFile(file), std::string("0123456789") + std::string(10, '\0') + "end");
    writeFile(file, "0123456789");
    // An object tagged ArrayBuffer carries base64 data: three bytes land at position 4, and the
    // rest of the file is cut.
    EXPECT_EQ(call("write", {target, HLNValue({{"HLNType", "ArrayBuffer"}, {"data", "/wBB"}}), 4}), "1 3");
    EXPECT_EQ(readFile(file), std::string("0123\xff\0A", 7));

    // Data of another type changes nothing.
    writeFile(file, "0123456789");
    // A number, null, an object without the tag, or no data at all answer status 9, and the file
    // stays as it was.
    for (const HLNValue& data : {HLNValue(42), HLNValue(nullptr), HLNValue::object()})
        EXPECT_EQ(call("write", {target, data, 2}), "9 \"Invalid parameter type\"") << data.dump();
    EXPECT_EQ(call("write", {target}), "9 \"Invalid parameter type\"");
    EXPECT_EQ(readFile(file), "0123456789");

    // Writing nothing answers 0 bytes and does not create the file.
    EXPECT_EQ(call("write", {url("persistent", "/empty.txt"), "", 0}), "1 0");
    EXPECT_FALSE(fs::exists(documents + "/empty.txt"));
    EXPECT_EQ(call("write", {url("nothing", "/a"), "x", 0}), "6 1");
    EXPECT_EQ(call("truncate", {target, 3}), "1 3");
    EXPECT_EQ(readFile(file), "012");
    // Truncating a missing file answers 0 rather than an error.
    EXPECT_EQ(call("truncate", {url("persistent", "/missing"), 3}), "1 0");
}

TEST_F(HLNFileTest, ReadsInFourForms)
{
    start();
    writeFile(documents + "/abc.txt", "abc");
    writeFile(documents + "/bytes.bin", std::string("A\xe9\xff", 3));
    const std::string abc = url("persistent", "/abc.txt");
    const std::string bytes = url("persistent", "/bytes.bin");
    struct Case {
        const char* action;
        HLNValue arguments;
        std::string expected;
    };
    // The arguments are the URL, the encoding for text, then the start and the end. Text is read
    // only as UTF-8, in either letter case; another encoding or none answers code 5 and is logged.
    // Bytes that are not valid UTF-8 also answer code 5, but without that log line, so the count
    // below is two. A missing end counts as 0, which gives an empty read.
    const Case cases[] = {
        {"readAsText", {abc, "UTF-8", 0, 3}, "1 \"abc\""},
        {"readAsText", {abc, "utf-8", 1, -1}, "1 \"bc\""},
        {"readAsText", {abc, "utf-8", 0}, "1 \"\""},  // no end: 0
        {"readAsText", {abc, "UTF-16", 0, 3}, "6 5"},
        {"readAsText", {abc, nullptr, 0, 3}, "6 5"},
        {"readAsText", {bytes, "UTF-8", 0, 3}, "6 5"},
        {"readAsText", {url("persistent", "/missing"), "UTF-8", 0, 3}, "6 1"},
        {"readAsText", {url("nothing", "/abc.txt"), "UTF-8", 0, 3}, "6 1"},
        {"readAsDataURL", {abc, 0, 3}, "1 \"data:text/plain;base64,YWJj\""},
        {"readAsBinaryString", {bytes, 0, -1}, "1 \"A\u00e9\u00ff\""},
        {"readAsArrayBuffer", {url("temporary", "/missing"), 0, -1}, "6 1"},
        {"readAsDataURL", {42, 0, 3}, "6 1"},
    };
    plat::LogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(call(c.action, c.arguments), c.expected) << c.action << " " << c.arguments.dump();
    EXPECT_EQ(log.count("Only UTF-8 encodings are currently supported by readAsText"), 2u);
    // Of the three bytes, indices 1 and 2 come back as a base64 ArrayBuffer record.
    EXPECT_EQ(call("readAsArrayBuffer", {bytes, 1, 3}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.dump(), HLNValue({{"HLNType", "ArrayBuffer"}, {"data", HLNBase64::encode("\xe9\xff")}}).dump());
}

TEST_F(HLNFileTest, EntriesPathsAndPlainTests)
{
    start();
    writeFile(documents + "/d/f.txt", "f");
    // A missing or unacceptable name answers code 5; an unknown file system answers code 1.
    EXPECT_EQ(call("getFile", {url("persistent", "/"), nullptr}), "6 5");
    EXPECT_EQ(call("getFile", {url("persistent", "/"), "a:b"}), "6 5");
    EXPECT_EQ(call("getFile", {url("nothing", "/"), "f"}), "6 1");
    EXPECT_EQ(call("getDirectory", {url("persistent", "/"), "new", {{"create", true}}}).substr(0, 2), "1 ");
    EXPECT_TRUE(lastMessage.value("isDirectory", false));
    EXPECT_EQ(lastMessage.value("fullPath", ""), "/new/");
    EXPECT_TRUE(fs::is_directory(documents + "/new"));
    EXPECT_EQ(call("getDirectory", {url("persistent", "/"), "d"}).substr(0, 2), "1 ");
    // Options that are not an object are ignored.
    EXPECT_EQ(call("getDirectory", {url("persistent", "/"), "d", "not options"}).substr(0, 2), "1 ");
    // getFile on a path that is a directory answers code 11.
    EXPECT_EQ(call("getFile", {url("persistent", "/"), "d"}), "6 11");
    EXPECT_EQ(call("getParent", {url("persistent", "/d/f.txt")}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.value("fullPath", ""), "/d/");
    EXPECT_EQ(call("readEntries", {url("persistent", "/d")}).substr(0, 2), "1 ");
    ASSERT_EQ(lastMessage.size(), 1u);
    EXPECT_EQ(lastMessage[0].value("name", ""), "f.txt");
    EXPECT_EQ(call("getFileMetadata", {url("persistent", "/d/f.txt")}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.value("size", 0), 1);
    EXPECT_EQ(call("getParent", {nullptr}), "6 1");

    // The test actions take plain local paths; a URL is taken as a path that does not exist, so
    // the answer is 0.
    EXPECT_EQ(call("testFileExists", {documents + "/d/f.txt"}), "1 1");
    EXPECT_EQ(call("testFileExists", {url("persistent", "/d/f.txt")}), "1 0");  // a path, not a URL
    EXPECT_EQ(call("testDirectoryExists", {documents + "/d"}), "1 1");
    EXPECT_EQ(call("testDirectoryExists", {documents + "/d/f.txt"}), "1 0");
    EXPECT_EQ(call("testDirectoryExists", HLNValue::array()), "1 0");
    // The free space comes back as a non-empty string of decimal digits.
    const std::string free = call("getFreeDiskSpace", HLNValue::array());
    EXPECT_TRUE(lastMessage.is_string() && !lastMessage.get<std::string>().empty()
                && lastMessage.get<std::string>().find_first_not_of("0123456789") == std::string::npos)
        << free;
    EXPECT_EQ(call("_getLocalFilesystemPath", {url("persistent", "/d/f.txt")}),
              "1 " + HLNValue(documents + "/d/f.txt").dump());
    // A URL in no file system answers status 9 with a message rather than a code.
    EXPECT_EQ(call("_getLocalFilesystemPath", {url("nothing", "/a")}), "9 \"Cannot resolve URL to a file\"");
}

TEST_F(HLNFileTest, ServicesForOtherPlugins)
{
    start();
    EXPECT_EQ(HLNFile::getMimeTypeFromPath("/a/style.css"), "text/css");
    // Existing escapes are kept, spaces are escaped, and "/" and "?" stay as they are. A "%" not
    // followed by two hex digits makes the whole path unusable.
    EXPECT_EQ(HLNFile::encodePath("a%20b c/d?e"), "a%20b%20c/d?e");
    EXPECT_EQ(HLNFile::encodePath("bad%zz"), std::nullopt);
    writeFile(tmp + "/e.txt", "e");
    // A file URL of a file in the temporary folder becomes an entry of the temporary file system.
    auto entry = plugin->makeEntryForURL(*plat::Url::fileUrl(tmp + "/e.txt"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value("filesystemName", ""), "temporary");
    EXPECT_EQ(plugin->getDirectoryEntry(tmp + "/e.txt", false)->value("fullPath", ""), "/e.txt");
    // Three dots, unlike "." and "..", count as a name, and so do spaces and non-ASCII letters.
    for (const char* name : {"a", "a b", "...", "é"})
        EXPECT_TRUE(HLNFile::isAcceptableName(name)) << name;
}

// The gate other plugins open the page's files through: what the page's file systems hold
// opens (links resolved, ".." and its escapes included); the rest of the disk, links out,
// private folders and what is no regular file do not; the whole disk only with "root".
TEST_F(HLNFileTest, TheGateForOtherPluginsOpensOnlyWhatThePagesFileSystemsHold)
{
    // The bundle's real path, since the gate reports canonical paths.
    const std::string bundle = fs::canonical(plat::Bundle::main()->path()).string();
    const std::string outside = fs::weakly_canonical(hln::test::makeTempDir()).string();
    writeFile(documents + "/a.txt", "doc");
    writeFile(tmp + "/b.png", "tmp");
    writeFile(bundle + "/www/c.txt", "www");
    writeFile(outside + "/secret", "secret");
    writeFile(library + "/Cookies/transfers.cookies", "cookies");
    fs::create_directories(documents + "/folder");
    fs::create_symlink(outside + "/secret", documents + "/out");
    fs::create_symlink(outside, documents + "/outfolder");
    fs::create_symlink(tmp + "/b.png", documents + "/in");
    // From Documents up to the other folder, as ".." segments and as their escapes.
    const std::string up = fs::relative(outside, documents).string();
    std::string escapedUp = up;
    for (std::size_t at = 0; (at = escapedUp.find("..", at)) != std::string::npos;)
        escapedUp.replace(at, 2, "%2e%2e");

    struct Case {
        std::string text;
        const char* opened;      // none: refused
        const char* fileSystem;  // where it opens without "root"
        const char* withRoot;    // what it opens with "root" (none: refused there too)
    };
    // Each case gives what opens without "root", the file system it opens under, and what opens
    // once "root" is registered. Links are resolved before the check, so a link into the temporary
    // folder opens under temporary, while a link out is refused until "root" exists.
    const Case cases[] = {
        {documents + "/a.txt", "doc", "persistent", "doc"},
        {"file://" + documents + "/a.txt", "doc", "persistent", "doc"},
        {"file://localhost" + documents + "/a.txt", "doc", "persistent", "doc"},
        {"hlnfile://localhost/persistent/a.txt", "doc", "persistent", "doc"},
        {"hlnfile://localhost/persistent/../../a.txt", "doc", "persistent", "doc"},  // clamped at its root
        {"file://" + tmp + "/b.png", "tmp", "temporary", "tmp"},
        {documents + "/in", "tmp", "temporary", "tmp"},  // a link into another of its file systems
        {bundle + "/www/c.txt", "www", "bundle", "www"},
        {documents + "/../Documents/a.txt", "doc", "persistent", "doc"},
        {"file://" + documents + "/%2e%2e/Documents/a.txt", "doc", "persistent", "doc"},
        // Outside every file system of the container and the bundle.
        {outside + "/secret", nullptr, nullptr, "secret"},
        {"file://" + outside + "/secret", nullptr, nullptr, "secret"},
        {"file://localhost" + outside + "/secret", nullptr, nullptr, "secret"},
        {documents + "/" + up + "/secret", nullptr, nullptr, "secret"},
        {"file://" + documents + "/" + escapedUp + "/secret", nullptr, nullptr, "secret"},
        {documents + "/out", nullptr, nullptr, "secret"},              // a link out
        {documents + "/outfolder/secret", nullptr, nullptr, "secret"},  // through a linked folder
        {"hlnfile://localhost/root" + outside + "/secret", nullptr, nullptr, "secret"},
        // Never.
        {"file://elsewhere" + documents + "/a.txt", nullptr, nullptr, nullptr},  // another host
        {"a.txt", nullptr, nullptr, nullptr},
        {"Documents/a.txt", nullptr, nullptr, nullptr},
        {documents + "/missing.txt", nullptr, nullptr, nullptr},
        {documents + "/folder", nullptr, nullptr, nullptr},
        {"/dev/zero", nullptr, nullptr, nullptr},
        {library + "/Cookies/transfers.cookies", nullptr, nullptr, nullptr},  // a private folder
        {"hlnfile://localhost/library/Cookies/transfers.cookies", nullptr, nullptr, nullptr},
        {"hlnfile://localhost/nothing/a.txt", nullptr, nullptr, nullptr},
    };
    // Reads the whole file through the returned descriptor, from offset 0, to compare its bytes.
    auto contents = [](const HLNFile::PageFile& file) {
        std::string bytes(file.length, '\0');
        EXPECT_EQ(::pread(file.fd.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    };
    for (const bool root : {false, true}) {
        HLNFile::resetForTesting();
        // The second pass registers every extra, with "root" last.
        start(root ? HLNValue {{"iosextrafilesystems", "library,documents,bundle,root"}} : HLNValue::object());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text + (root ? " (root)" : ""));
            const char* expected = root ? c.withRoot : c.opened;
            std::string why;
            const auto file = HLNFile::openFileFromPage(c.text, plugin->fileSystems(), &why);
            // A refusal must come with a reason in why.
            ASSERT_EQ(file.has_value(), expected != nullptr) << why;
            if (!file) {
                EXPECT_FALSE(why.empty());
                continue;
            }
            EXPECT_EQ(contents(*file), expected);
            // The reported local path is already canonical, with links and dots resolved.
            EXPECT_EQ(fs::path(file->localPath), fs::canonical(file->localPath));
            if (c.fileSystem) {
                EXPECT_EQ(file->url.fileSystemName(), c.fileSystem);
            }
        }
    }

    // Without a published file plugin (an application whose config.xml does not name it),
    // another plugin of the host gets the same file systems, and the same answers.
    std::vector<std::string> registered = names();
    // Even with no published plugin, pageFileSystems yields the list this plugin registered (the
    // "root" pass here), so the outside file still opens.
    HLNFile::resetForTesting();
    std::vector<std::string> planned;
    for (const auto& fileSystem : HLNFile::pageFileSystems(*plugin))
        planned.push_back(fileSystem->name());
    EXPECT_EQ(planned, registered);
    EXPECT_TRUE(HLNFile::openFileFromPage(documents + "/a.txt", HLNFile::pageFileSystems(*plugin)));
    EXPECT_TRUE(HLNFile::openFileFromPage(outside + "/secret", HLNFile::pageFileSystems(*plugin)));
    // After a default start, the list built the same way has no "root", so the outside file is
    // refused.
    HLNFile::resetForTesting();
    start();
    HLNFile::resetForTesting();
    EXPECT_FALSE(HLNFile::openFileFromPage(outside + "/secret", HLNFile::pageFileSystems(*plugin)));
}

// The page of an app view; a request naming it counts as coming from the host's own views.
constexpr const char* kAppPage = "file:///app/www/index.html";

// "status [Content-Type] body-or-<no body>", headers checked on the way, for a request of
// a view of the app showing `page` (none: another view).
std::string answer(const std::string& requestURL, std::optional<std::string> page = kAppPage,
                   std::vector<std::pair<std::string, std::string>> headers = {})
{
    // Every answer carries no-cache. A file served by descriptor has an empty body and is read up
    // to fileLength, so both ways of answering compare alike; a 404 carries no other header. The
    // result reads like "200 text/css body{}".
    auto response = plat::WebSession::shared().respond("hlnfile", {requestURL, std::move(headers)}, page);
    EXPECT_EQ(response.header("Cache-Control"), "no-cache") << requestURL;
    std::string body(response.body.begin(), response.body.end());
    if (response.file) {
        EXPECT_TRUE(body.empty());
        body.resize(response.fileLength);
        EXPECT_EQ(::read(response.file.get(), body.data(), body.size()), static_cast<ssize_t>(body.size()));
    }
    if (response.statusCode == 404) {
        EXPECT_EQ(response.headers.size(), 1u) << requestURL;  // nothing but no-cache
    }
    std::string text = std::to_string(response.statusCode);
    if (auto type = response.header("Content-Type"))
        text += " " + *type;
    return text + " " + (body.empty() ? "<no body>" : body);
}

TEST_F(HLNFileTest, TheURLProtocolServesRegularFilesBeneathTheRootToTheHostsViewsOnly)
{
    HLNFilesystemURLProtocol::registerClass();
    EXPECT_TRUE(plat::UrlLoadingSchemes::canHandleScheme("hlnfile"));
    writeFile(tmp + "/style.css", "body{}");
    writeFile(documents + "/image.data", "\x01\x02");
    // Before the plugin starts, the protocol has no file systems, so it answers 404.
    EXPECT_EQ(answer(url("temporary", "/style.css")), "404 <no body>");  // no file plugin yet
    start({{"iosextrafilesystems", "root"}});
    fs::create_directories(tmp + "/folder");
    fs::create_symlink(documents + "/image.data", tmp + "/link.css");
    struct Case {
        std::string url;
        std::string expected;
    };
    // Dot segments and a query are ignored, and a file with no known type gets no Content-Type.
    // Folders, links (even to a file of the container), escaped slashes leading out, devices under
    // "root", a URL with no path and text that is no URL all answer 404.
    const Case cases[] = {
        {url("temporary", "/style.css"), "200 text/css body{}"},
        {url("temporary", "/./folder/../style.css?x=1"), "200 text/css body{}"},
        {url("persistent", "/image.data"), "200 \x01\x02"},
        {url("temporary", "/missing.css"), "404 <no body>"},
        {url("nothing", "/style.css"), "404 <no body>"},
        {url("temporary", "/folder"), "404 <no body>"},
        {url("temporary", "/link.css"), "404 <no body>"},
        {url("temporary", "/..%2F..%2FDocuments/image.data"), "404 <no body>"},
        {url("root", "/dev/zero"), "404 <no body>"},
        {url("root", "/dev/null"), "404 <no body>"},
        {"hlnfile://localhost", "404 <no body>"},
        {"not a url", "404 <no body>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer(c.url), c.expected) << c.url;
    // Another web view (the in-app browser's) gets nothing, however real the file.
    EXPECT_EQ(answer(url("temporary", "/style.css"), std::nullopt), "404 <no body>");
    // One range is answered from its offset (a video seeks so), one past the end is 416;
    // several ranges or a malformed one get the whole file.
    const std::pair<const char*, const char*> ranges[] = {
        {"bytes=1-3", "206 text/css ody"},
        {"bytes=-2", "206 text/css {}"},
        {"bytes=4-", "206 text/css {}"},
        {"bytes=100-", "416 text/css <no body>"},
        {"bytes=0-1,3-4", "200 text/css body{}"},
        {"lines=1-2", "200 text/css body{}"},
    };
    // On the six-byte "body{}", "bytes=1-3" serves offsets 1 to 3 inclusive, "ody"; "bytes=-2"
    // serves the last two bytes; and "bytes=4-" serves from offset 4 to the end.
    for (const auto& [range, expected] : ranges)
        EXPECT_EQ(answer(url("temporary", "/style.css"), kAppPage, {{"Range", range}}), expected) << range;
    // The header name is matched without regard to case; Content-Range gives the first and last
    // offsets, then the size.
    auto partial = plat::WebSession::shared().respond("hlnfile", {url("temporary", "/style.css"), {{"range", "bytes=1-3"}}},
                                                      std::string(kAppPage));
    EXPECT_EQ(partial.header("Content-Range"), "bytes 1-3/6");
    auto unsatisfiable = plat::WebSession::shared().respond(
        "hlnfile", {url("temporary", "/style.css"), {{"Range", "bytes=6-"}}}, std::string(kAppPage));
    EXPECT_EQ(unsatisfiable.statusCode, 416);
    // Starting at the size itself is unsatisfiable too, and Content-Range then gives only the
    // size.
    EXPECT_EQ(unsatisfiable.header("Content-Range"), "bytes */6");
}

TEST_F(HLNFileTest, NativeURLsAreFileURLsOnBothEngines)
{
    // A page hands native URLs to other plugins and back to resolveLocalFileSystemURL:
    // they stay file URLs whatever the engine serves its pages from.
    const std::vector<std::pair<std::string, std::function<std::shared_ptr<HLNPlugin>()>>> engines = {
        {HLNWKWebViewEngine::kClassName, [] { return HLNWKWebViewEngine::initWithFrame({{0, 0}, {320, 480}}, 0); }},
        {HLNUIWebViewEngine::kClassName, [] { return HLNUIWebViewEngine::initWithFrame({{0, 0}, {320, 480}}); }},
    };
    // Each engine gets a fresh plugin. A file is created in two file systems, and its native URL
    // must be a file URL with the space percent-encoded.
    for (const auto& [name, make] : engines) {
        SCOPED_TRACE(name);
        HLNFile::resetForTesting();
        start();
        auto engine = make();
        ASSERT_TRUE(engine);
        // Registered as a plugin on the host (its web view built); the host's fake engine
        // still carries the page's calls and answers.
        host->registerPluginWithClassName(engine, name);
        for (const std::string& folder : {url("persistent", "/"), url("temporary", "/")}) {
            ASSERT_EQ(call("getFile", {folder, "a b.txt", {{"create", true}}}).substr(0, 2), "1 ") << folder;
            const std::string nativeURL = lastMessage.value("nativeURL", "");
            EXPECT_TRUE(nativeURL.starts_with("file:///")) << nativeURL;
            EXPECT_TRUE(nativeURL.ends_with("/a%20b.txt")) << nativeURL;
        }
    }
}

TEST_F(HLNFileTest, TheURLProtocolAnswersTheAppsPagesOnly)
{
    HLNFilesystemURLProtocol::registerClass();
    start();
    writeFile(tmp + "/style.css", "body{}");
    // A loopback origin whose pages count as the app's, alongside file pages.
    plat::WebSession::shared().addAppOrigin("http://localhost:8080");
    const std::string file = url("temporary", "/style.css");
    struct Case {
        const char* what;
        std::string page;
        std::vector<std::pair<std::string, std::string>> headers;
        bool answered;
    };
    // A request is answered when its page is a file page or the registered origin and any Origin
    // or Referer header agrees. A file page may send Origin "null", but the origin's own page may
    // not; another port, a remote page, no page and a frame of another origin all get 404.
    const Case cases[] = {
        {"an image of a file page", kAppPage, {}, true},
        {"an image of the origin's page", "http://localhost:8080/index.html", {}, true},
        {"a fetch of the origin's page", "http://localhost:8080/", {{"origin", "http://localhost:8080"}}, true},
        {"a no-cors fetch of the origin's page", "http://localhost:8080/", {{"Referer", "http://localhost:8080/a"}}, true},
        {"a fetch of a file page", kAppPage, {{"Origin", "null"}, {"Referer", "file:///app/www/index.html"}}, true},
        {"a remote page", "http://example.com/", {}, false},
        {"another port of localhost", "http://localhost:8081/", {}, false},
        {"no page yet", "", {}, false},
        {"a frame's fetch", "http://localhost:8080/", {{"Origin", "http://example.com"}}, false},
        {"a frame's no-cors fetch", "http://localhost:8080/", {{"Referer", "http://example.com/frame"}}, false},
        {"an opaque origin in the origin's page", "http://localhost:8080/", {{"Origin", "null"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(file, c.page, c.headers), c.answered ? "200 text/css body{}" : "404 <no body>");
    }
    // The loopback origin's pages may read it by script; others are not told they may.
    auto response = plat::WebSession::shared().respond("hlnfile", {file, {{"Origin", "http://localhost:8080"}}},
                                                       std::string("http://localhost:8080/"));
    // Access-Control-Allow-Origin names the app origin only when the request sends it as Origin.
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "http://localhost:8080");
    response = plat::WebSession::shared().respond("hlnfile", {file, {}}, std::string("http://localhost:8080/"));
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), std::nullopt);
}

TEST_F(HLNFileTest, ThePhotoLibraryIsReadOnlyAndCopiesOutAsFiles)
{
    HLNFilesystemURLProtocol::registerClass();
    auto store = plat::AssetStore::open(hln::test::makeTempDir());
    plat::AssetStore::setShared(store);
    const std::string content = "\xff\xd8 not really a JPEG";
    const plat::Asset picture = *store->saveAsset(plat::Bytes(content.begin(), content.end()), "JPG", {});
    const std::string asset = picture.url();
    // The asset URL with "assets-library:/" cut off, placed under the assets-library file system.
    const std::string hlnfileAsset = url("assets-library", asset.substr(std::string("assets-library:/").size()));
    const std::string missing = "assets-library://asset/asset.JPG?id=7&ext=JPG";
    start();
    writeFile(documents + "/local.txt", "local");
    struct Case {
        const char* action;
        HLNValue arguments;
        std::string expected;
    };
    // An entry is still made for a missing asset, but reading it or asking its metadata answers
    // code 1, and each change is refused with its own status. _getLocalFilesystemPath answers
    // "/asset.JPG" for the assets-library form, and for the hlnfile form the full path, which is
    // the asset URL past its sixteen-character prefix.
    const Case cases[] = {
        {"resolveLocalFileSystemURI", {missing},
         "1 " + HLNValue({{"isFile", true}, {"isDirectory", false}, {"fullPath", "/asset/asset.JPG?id=7&ext=JPG"},
                          {"name", "asset.JPG?id=7&ext=JPG"}, {"filesystemName", "assets-library"},
                          {"nativeURL", missing}}).dump()},
        {"readAsDataURL", {asset, 0, -1}, "1 \"data:image/jpeg;base64," + HLNBase64::encode(content) + "\""},
        {"readAsBinaryString", {hlnfileAsset, 2, 5}, "1 \" no\""},
        {"readAsText", {missing, "UTF-8", 0, -1}, "6 1"},
        {"getFileMetadata", {missing}, "6 1"},
        {"getFile", {asset, "x"}, "5 \"getFile not supported for assets-library URLs.\""},
        {"readEntries", {asset}, "5 \"readEntries not supported for assets-library URLs.\""},
        {"removeRecursively", {asset}, "5 \"removeRecursively not supported for assets-library URLs.\""},
        {"remove", {asset}, "6 9"},
        {"write", {asset, "x", 0}, "6 6"},
        {"truncate", {asset, 0}, "6 6"},
        {"getParent", {asset}, "6 4"},
        {"setMetadata", {asset, HLNValue::object()}, "9 null"},
        {"copyTo", {url("persistent", "/local.txt"), asset, "x"}, "6 9"},
        {"_getLocalFilesystemPath", {asset}, "1 \"/asset.JPG\""},
        {"_getLocalFilesystemPath", {hlnfileAsset}, "1 " + HLNValue(asset.substr(16)).dump()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.action, c.arguments), c.expected) << c.action << " " << c.arguments.dump();

    // Copied or moved out, the asset becomes a local file and stays in the library.
    EXPECT_EQ(call("copyTo", {asset, url("persistent", "/"), "copy.jpg"}).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage.value("fullPath", ""), "/copy.jpg");
    EXPECT_EQ(readFile(documents + "/copy.jpg"), content);
    // Moved out with no name given, the file takes the asset's name, and the asset itself stays in
    // the library.
    EXPECT_EQ(call("moveTo", {hlnfileAsset, url("temporary", "/")}).substr(0, 2), "1 ");
    EXPECT_EQ(readFile(tmp + "/asset.JPG"), content);
    EXPECT_EQ(store->lookup(asset).status, plat::AssetLookup::Status::Found);
    // Its hlnfile URL loads in the host's web views with its type.
    EXPECT_EQ(answer(hlnfileAsset), "200 image/jpeg " + content);
    // The real asset was served with its JPEG type; an id the library does not have answers 404.
    EXPECT_EQ(answer(url("assets-library", "/asset/asset.JPG?id=7&ext=JPG")), "404 <no body>");

    // Without the person's permission nothing is read or copied.
    store->setAccessGranted(false);
    // Once access is refused, reads and copies answer code 2, each logging the refusal; no file is
    // made, and the protocol answers 404.
    plat::LogCapture log;
    EXPECT_EQ(call("readAsArrayBuffer", {asset, 0, -1}), "6 2");
    EXPECT_EQ(call("copyTo", {asset, url("persistent", "/"), "refused.jpg"}), "6 2");
    EXPECT_EQ(log.count("Error: The person has not allowed access to the photo library"), 2u);
    EXPECT_FALSE(fs::exists(documents + "/refused.jpg"));
    EXPECT_EQ(answer(hlnfileAsset), "404 <no body>");
}

}  // namespace
