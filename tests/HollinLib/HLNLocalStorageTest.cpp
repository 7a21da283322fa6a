/*
 * Checks HLNLocalStorage. Its copyFrom replaces a file or folder and keeps the earlier one
 * whenever a step fails. Its backup and restore actions copy each storage row and send one result
 * per row. It also reacts to resign, terminate and reset events, and it repairs storage locations
 * at launch. FaultyFileManager becomes the default file manager to inject copy and move failures.
 * Container makes a fresh application folder current, createPlugin registers the plugin under the
 * "LocalStorage" service, call delivers one command and drains the main queue, and sent reads back
 * what the page received. Tests with several cases reset the platform between them.
 */
#include "HollinLib/Plugins/HLNLocalStorage/HLNLocalStorage.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebStorageFiles.h"
#include "platform/ui/Application.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using hln::test::FakeHost;
using hln::test::listFolder;
using hln::test::manualBackground;
using hln::test::readFile;
using hln::test::testDate;
using hln::test::writeFile;
using Lines = std::vector<std::string>;

// Makes chosen steps fail: the copy of a file with a given name (after writing a part of
// it, like a full disk) or the next `failingMoves` moves onto a given path.
class FaultyFileManager : public plat::FileManager {
public:
    // Compared with the source's last path component, so in a folder copy only the file with that
    // name fails.
    std::string failCopyOf;
    // Compared with the whole destination string, exactly as copyFrom passes it.
    std::string failMoveOnto;
    // Mutable because moveItem is const. Each matching move uses up one failure, and once the
    // count is zero, moves go through.
    mutable int failingMoves = 0;

    plat::ErrorOr<void> moveItem(const std::string& source, const std::string& destination) const override
    {
        if (destination == failMoveOnto && failingMoves > 0) {
            --failingMoves;
            // Fails with EXDEV, the code the tests expect from a failed swap.
            return Error::fromErrno(EXDEV, "cannot move " + source + " to " + destination);
        }
        return FileManager::moveItem(source, destination);
    }

protected:
    plat::ErrorOr<void> copyFileData(int sourceFd, int destinationFd, const std::string& source,
                                     const std::string& destination) const override
    {
        if (fs::path(source).filename() == failCopyOf) {
            (void)writeAll(destinationFd, reinterpret_cast<const std::uint8_t*>("part"), 4);
            return Error::fromErrno(ENOSPC, "cannot copy " + source + " to " + destination);
        }
        return FileManager::copyFileData(sourceFd, destinationFd, source, destination);
    }
};

// Replaces the process-wide default manager. A test that installs one restores it with
// setDefaultManager(nullptr) or resetPlatform.
std::shared_ptr<FaultyFileManager> installFaultyFileManager()
{
    auto files = std::make_shared<FaultyFileManager>();
    plat::FileManager::setDefaultManager(files);
    return files;
}

// A fresh application container in a temporary folder, made current.
struct Container {
    // Each Container gets its own temporary root, so cases never share files. setCurrent makes
    // both the plugin and these helpers resolve paths under it.
    Container()
        : dirs(plat::AppDirs::create("org.hollin.backup-test", hln::test::makeTempDir()))
    {
        plat::AppDirs::setCurrent(dirs);
    }
    std::string path(const std::string& relative) const { return dirs->root() + "/" + relative; }
    std::string caches(const std::string& name) const { return dirs->cachesDirectory() + "/" + name; }
    std::string backups(const std::string& name) const { return dirs->documentsDirectory() + "/Backups/" + name; }
    // The web view's storage of the app's origin (file pages here: no engine names another).
    plat::WebStorageFiles web() const { return *plat::WebStorageFiles::forOrigin(dirs->webKitDataDirectory(), "file://"); }

    std::shared_ptr<const plat::AppDirs> dirs;
};

// Stores the backupwebstorage setting before getCommandInstance creates the plugin, then returns
// it cast back to HLNLocalStorage.
std::shared_ptr<HLNLocalStorage> createPlugin(FakeHost& host, const char* backupType = "local")
{
    host.settingsValue["backupwebstorage"] = backupType;
    host.factories().registerClass<HLNLocalStorage>("HLNLocalStorage");
    host.mapService("LocalStorage", "HLNLocalStorage");
    return std::dynamic_pointer_cast<HLNLocalStorage>(host.getCommandInstance("LocalStorage"));
}

void call(FakeHost& host, const std::string& callbackId, const std::string& action)
{
    // Builds the batch [[id,"LocalStorage",action,[]]] by pasting text, so the id and action must
    // not contain quotes. Draining the main queue makes results posted there arrive before the
    // test checks them.
    host.deliverBatch(R"([[")" + callbackId + R"(","LocalStorage",")" + action + R"(",[]]])");
    plat::mainQueue().runUntilIdle();
}

// One result as the page received it. In these tests the status is 1 for success and 9 for an
// error, and keepCallback is 1 or 0.
struct Sent {
    int status;
    std::string message;
    int keepCallback;
    bool operator==(const Sent&) const = default;
};

// Reads every message as a string, since all results here carry text.
std::vector<Sent> sent(FakeHost& host)
{
    std::vector<Sent> results;
    for (const auto& callback : host.page().callbacks())
        results.push_back({ callback.status, callback.message.get<std::string>(), callback.keepCallback });
    return results;
}

// --- safe copy ---

TEST(HLNLocalStorageTest, SafeCopyReplacesFilesAndFoldersKeepingTheirTimes)
{
    // Runs the same checks for a single file and for a folder.
    for (bool folder : { false, true }) {
        SCOPED_TRACE(folder ? "folder" : "file");
        const std::string root = hln::test::makeTempDir();
        const std::string source = root + "/source";
        const std::string destination = root + "/out/destination";
        if (folder) {
            writeFile(source + "/x.db", "new x", testDate(10));
            writeFile(source + "/sub/y.db", "new y", testDate(10));
            // old.db exists only in the destination, so its absence afterwards shows the copy
            // replaces rather than merges.
            writeFile(destination + "/old.db", "old", testDate(5));
        } else {
            writeFile(source, "new", testDate(10));
            writeFile(destination, "old", testDate(5));
        }

        HLNLocalStorage::Error error;
        ASSERT_TRUE(HLNLocalStorage::copyFrom(source, destination, &error)) << error.reason();

        EXPECT_EQ(readFile(folder ? destination + "/sub/y.db" : destination), folder ? "new y" : "new");
        EXPECT_FALSE(fs::exists(destination + "/old.db"));
        // Checked in both directions: the copy keeps the source's times exactly.
        EXPECT_FALSE(HLNBackupInfo::itemIsNewerThanItem(source, destination));
        EXPECT_FALSE(HLNBackupInfo::itemIsNewerThanItem(destination, source));
        // Only the destination is left, with no temporary or backup item beside it.
        EXPECT_EQ(listFolder(root + "/out"), Lines { "destination" });

        // A destination whose folders do not exist yet gets them.
        ASSERT_TRUE(HLNLocalStorage::copyFrom(source, root + "/a/b/c", &error)) << error.reason();
        EXPECT_FALSE(HLNBackupInfo::itemIsNewerThanItem(source, root + "/a/b/c"));
    }
}

TEST(HLNLocalStorageTest, AFailedCopyLeavesTheEarlierDestinationAndNoPartialCopy)
{
    struct Case {
        const char* name;
        bool sourceIsFolder;
        bool destinationExists;
        const char* failCopyOf;
        int failingMovesOntoDestination;  // 1: the swap; 2: the swap and putting the earlier one back
        int code;
    };
    const Case cases[] = {
        { "file copy fails", false, true, "source", 0, ENOSPC },
        { "file copy fails, no earlier destination", false, false, "source", 0, ENOSPC },
        { "folder copy fails part-way", true, true, "y.db", 0, ENOSPC },
        { "swapping the new copy in fails", true, true, "", 1, EXDEV },
        { "moving the new file in fails, no earlier destination", false, false, "", 1, EXDEV },
        { "swapping in and putting back fail", false, true, "", 2, EXDEV },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = hln::test::makeTempDir();
        const std::string source = root + "/source";
        const std::string destination = root + "/out/destination";
        if (c.sourceIsFolder) {
            writeFile(source + "/x.db", "new x", testDate(10));
            writeFile(source + "/y.db", "new y", testDate(10));
        } else {
            writeFile(source, "new", testDate(10));
        }
        fs::create_directories(root + "/out");
        if (c.destinationExists)
            writeFile(c.sourceIsFolder ? destination + "/x.db" : destination, "old", testDate(5));
        // Installed after the fixtures are written. copyFrom's copies and moves then go through
        // it.
        auto files = installFaultyFileManager();
        files->failCopyOf = c.failCopyOf;
        files->failMoveOnto = destination;
        files->failingMoves = c.failingMovesOntoDestination;
        plat::LogCapture log;

        HLNLocalStorage::Error error;
        EXPECT_FALSE(HLNLocalStorage::copyFrom(source, destination, &error));

        EXPECT_EQ(error.code(), c.code);
        const Lines left = listFolder(root + "/out");
        // When putting the earlier copy back fails too, it remains under a hidden name of the form
        // .destination.*.bak, and that name is logged once.
        if (c.failingMovesOntoDestination == 2) {
            // The earlier copy is never deleted: it stays beside the destination, logged.
            ASSERT_EQ(left.size(), 1u);
            EXPECT_TRUE(plat::startsWith(left[0], ".destination.") && plat::endsWith(left[0], ".bak")) << left[0];
            EXPECT_EQ(readFile(root + "/out/" + left[0]), "old");
            EXPECT_EQ(log.count(left[0]), 1u);
        } else {
            // Otherwise the output folder holds exactly what it held before the call.
            EXPECT_EQ(left, c.destinationExists ? Lines { "destination" } : Lines {});
        }
        // The earlier content survives unchanged, and a folder gains no file from the failed copy.
        if (c.destinationExists && c.failingMovesOntoDestination < 2) {
            EXPECT_EQ(readFile(c.sourceIsFolder ? destination + "/x.db" : destination), "old");
            if (c.sourceIsFolder) {
                EXPECT_EQ(listFolder(destination), Lines { "x.db" });
            }
        }
        plat::FileManager::setDefaultManager(nullptr);
    }
}

TEST(HLNLocalStorageTest, AMissingSourceGivesTheCopyError)
{
    const std::string root = hln::test::makeTempDir();
    writeFile(root + "/destination", "old");
    HLNLocalStorage::Error error;
    EXPECT_FALSE(HLNLocalStorage::copyFrom(root + "/missing", root + "/destination", &error));
    // The error's domain, code 1 and a reason naming the missing path.
    EXPECT_EQ(error.domain(), "kHLNLocalStorageErrorDomain");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.reason(), root + "/missing file does not exist.");
    EXPECT_EQ(readFile(root + "/destination"), "old");
}

// --- actions and hooks ---

TEST(HLNLocalStorageTest, CurrentRowsAndTheExcludeMarkFollowTheBackupType)
{
    Container container;
    const std::string backups = container.dirs->documentsDirectory() + "/Backups";
    auto files = plat::FileManager::defaultManager();

    // false marks the Backups folder as excluded from backup, and the call with true below clears
    // the mark again.
    auto rows = HLNLocalStorage::createBackupInfoWithCloudBackup(false);
    EXPECT_TRUE(files->isExcludedFromBackup(backups));
    // The web view's own items of the app's origin, under Library/WebKit.
    const auto web = container.web();
    EXPECT_TRUE(plat::startsWith(web.localStorageDatabase, container.dirs->webKitDataDirectory() + "/storage/"));
    // Three rows, in order: the web view's item, its copy under Documents/Backups, and the label
    // used in messages.
    EXPECT_EQ(rows, (std::vector<HLNBackupInfo> {
                        { web.localStorageDatabase, container.backups("localstorage.appdata.db"),
                          "localStorage database" },
                        { web.originFile, container.backups("websqlmain.appdata.db"), "websql main database" },
                        { web.indexedDBFolder, container.backups("websqldbs.appdata.db"), "websql databases" },
                    }));
    HLNLocalStorage::createBackupInfoWithCloudBackup(true);
    EXPECT_FALSE(files->isExcludedFromBackup(backups));

    plat::LogCapture log;
    // Marking a missing item returns false and logs one line that starts with its file name.
    EXPECT_FALSE(HLNLocalStorage::addSkipBackupAttributeToItemAtURL(*plat::Url::fileUrl(backups + "/missing"), true));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(plat::startsWith(log.lines()[0], "Error excluding missing from backup cannot mark")) << log.lines()[0];
}

TEST(HLNLocalStorageTest, EachResultButTheLastKeepsTheCallbackSoAFailedRowIsSeen)
{
    struct Case {
        const char* failingFile;
        std::vector<Sent> expected;
    };
    // The failing row's label is followed by the file manager's own error text.
    const std::string error = "Error in HLNLocalStorage (websql main database) backup: cannot copy ";
    const Case cases[] = {
        { "origin", { { 1, "Backed up: localStorage database", 1 }, { 9, error, 0 } } },
        { "localstorage.sqlite3",
          { { 9, "Error in HLNLocalStorage (localStorage database) backup: cannot copy ", 1 },
            { 1, "Backed up: websql main database", 0 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingFile);
        hln::test::resetPlatform();
        Container container;
        writeFile(container.web().localStorageDatabase, "local storage", testDate(1));
        writeFile(container.web().originFile, "origin", testDate(1));
        auto host = FakeHost::create();
        auto plugin = createPlugin(*host);
        installFaultyFileManager()->failCopyOf = c.failingFile;
        plat::LogCapture log;

        call(*host, "LocalStorage1", "backup");

        auto results = sent(*host);
        ASSERT_EQ(results.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(results[i].status, c.expected[i].status);
            EXPECT_EQ(results[i].keepCallback, c.expected[i].keepCallback);
            // Compared by prefix, because an error message goes on with the path and system text.
            EXPECT_TRUE(plat::startsWith(results[i].message, c.expected[i].message)) << results[i].message;
            // Every message sent to the page is also logged.
            EXPECT_TRUE(log.contains(results[i].message));
        }
        for (const auto& callback : host->page().callbacks())
            EXPECT_EQ(callback.callbackId, "LocalStorage1");
        // Only the good row's copy is there; nothing partial is left.
        EXPECT_EQ(listFolder(container.dirs->documentsDirectory() + "/Backups").size(), 1u);
    }
}

TEST(HLNLocalStorageTest, BackupAndRestoreRoundTripAndResetRestoresSilently)
{
    Container container;
    const auto web = container.web();
    writeFile(web.localStorageDatabase, "local storage", testDate(1));
    writeFile(web.indexedDBFolder + "/82E6/IndexedDB.sqlite3", "indexed", testDate(1));
    auto host = FakeHost::create();
    auto plugin = createPlugin(*host);
    // True at first: the web items exist and no backup does yet.
    ASSERT_TRUE(plugin->shouldBackup());

    call(*host, "LocalStorage1", "backup");
    // No origin file was written, so the websql main row sends nothing.
    EXPECT_EQ(sent(*host), (std::vector<Sent> { { 1, "Backed up: localStorage database", 1 },
                                                { 1, "Backed up: websql databases", 0 } }));
    // After the backup, copy and original have equal times, so neither direction is needed.
    EXPECT_FALSE(plugin->shouldBackup());
    EXPECT_FALSE(plugin->shouldRestore());

    // The web view's storage is lost: restore brings it back.
    const std::string originFolder = fs::path(web.originFile).parent_path().parent_path();
    fs::remove_all(originFolder);
    ASSERT_TRUE(plugin->shouldRestore());
    call(*host, "LocalStorage2", "restore");
    // Results accumulate on the page: the two restore results follow the two backup results.
    EXPECT_EQ(sent(*host).size(), 4u);
    EXPECT_EQ(sent(*host)[2], (Sent { 1, "Restored: localStorage database", 1 }));
    EXPECT_EQ(sent(*host)[3], (Sent { 1, "Restored: websql databases", 0 }));
    EXPECT_EQ(readFile(web.localStorageDatabase), "local storage");
    EXPECT_EQ(readFile(web.indexedDBFolder + "/82E6/IndexedDB.sqlite3"), "indexed");

    // A page-load reset restores a newer backup, logs it and sends nothing.
    writeFile(container.backups("localstorage.appdata.db"), "newer", testDate(2));
    plat::LogCapture log;
    // The reset notification is posted with the engine's web view as its object.
    plat::NotificationCenter::defaultCenter().post(HLNPluginResetNotification, host->engine().engineWebView().get());
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(log.lines(), Lines { "Restored: localStorage database" });
    EXPECT_EQ(readFile(web.localStorageDatabase), "newer");
    // A reset adds no callbacks, only a log line.
    EXPECT_EQ(sent(*host).size(), 4u);

    // The whole web storage folder is lost, its salt with it: at the next start the plugin
    // restores before any page load, under the folder names of the new salt.
    host->disposeCommandQueueAndPlugins();
    fs::remove_all(container.dirs->webKitDataDirectory());
    log.clear();
    auto next = FakeHost::create();
    createPlugin(*next);
    EXPECT_EQ(log.lines(), (Lines { "Restored: localStorage database", "Restored: websql databases" }));
    const auto now = container.web();
    // The recreated storage sits under different folder names, yet receives the backed-up data.
    EXPECT_NE(now.localStorageDatabase, web.localStorageDatabase);
    EXPECT_EQ(readFile(now.localStorageDatabase), "newer");
    EXPECT_EQ(readFile(now.indexedDBFolder + "/82E6/IndexedDB.sqlite3"), "indexed");
}

TEST(HLNLocalStorageTest, DatabasesTheWebViewHoldsOpenAreBackedUpWithWhatOnlyTheirLogsHold)
{
    Container container;
    const auto web = container.web();
    const std::string indexed = web.indexedDBFolder + "/82E6/IndexedDB.sqlite3";
    fs::create_directories(fs::path(web.localStorageDatabase).parent_path());
    fs::create_directories(fs::path(indexed).parent_path());
    // Both databases stay open while the plugin backs them up.
    hln::test::Database local(web.localStorageDatabase);
    hln::test::Database database(indexed);
    for (auto* db : { &local, &database })
        db->exec("CREATE TABLE ItemTable (key TEXT PRIMARY KEY, value BLOB); INSERT INTO ItemTable VALUES ('k', 'v');");
    auto host = FakeHost::create();
    auto plugin = createPlugin(*host);

    call(*host, "LocalStorage1", "backup");

    EXPECT_EQ(sent(*host), (std::vector<Sent> { { 1, "Backed up: localStorage database", 1 },
                                                { 1, "Backed up: websql databases", 0 } }));
    // The row k=v is in each copy, even for a database whose writes may so far sit only in its
    // log.
    EXPECT_EQ(hln::test::itemsOf(container.backups("localstorage.appdata.db")), "k=v");
    EXPECT_EQ(hln::test::itemsOf(container.backups("websqldbs.appdata.db/82E6/IndexedDB.sqlite3")), "k=v");
    // Only the database file is copied: no log or shared-memory file sits beside it.
    EXPECT_EQ(listFolder(container.backups("websqldbs.appdata.db/82E6")), Lines { "IndexedDB.sqlite3" });
    // The logs and shared-memory files beside the open databases count through them.
    EXPECT_FALSE(plugin->shouldBackup());
    EXPECT_FALSE(plugin->shouldRestore());

    // A later write that reaches only the log makes the row newer again.
    database.exec("INSERT INTO ItemTable VALUES ('later', 'w');");
    // (File times are coarse: the write is dated clearly later, as a later one would be.)
    fs::last_write_time(indexed + "-wal", fs::file_time_type::clock::now() + std::chrono::seconds(2));
    EXPECT_TRUE(plugin->shouldBackup());
}

TEST(HLNLocalStorageTest, ACallWithNothingToCopyIsAnsweredOnce)
{
    // No page has stored anything yet: every call still gets its one answer.
    Container container;
    auto host = FakeHost::create();
    auto plugin = createPlugin(*host);
    ASSERT_FALSE(plugin->shouldBackup());
    ASSERT_FALSE(plugin->shouldRestore());
    plat::LogCapture log;

    call(*host, "LocalStorage1", "backup");
    call(*host, "LocalStorage2", "restore");

    // Each call gets one final result with keepCallback 0, and nothing is logged.
    EXPECT_EQ(sent(*host), (std::vector<Sent> { { 1, "Nothing to back up", 0 }, { 1, "Nothing to restore", 0 } }));
    EXPECT_EQ(host->page().callbacks()[1].callbackId, "LocalStorage2");
    EXPECT_TRUE(log.lines().empty());
}

TEST(HLNLocalStorageTest, ResignBacksUpInABackgroundTaskUnlessTheAppExitsAndTerminateBacksUpAtOnce)
{
    enum class Event { Resign, Terminate };
    struct Case {
        const char* name;
        bool exitsOnSuspend;
        Event event;
        bool inBackground;
        bool pluginGoneBeforeTheWork;
    };
    // Resigning backs up at once when the app exits on suspend, and otherwise in a named
    // background task. Terminating always backs up at once.
    const Case cases[] = {
        { "exits on suspend", true, Event::Resign, false, false },
        { "multitasking", false, Event::Resign, true, false },
        { "multitasking, plugin gone before the work runs", false, Event::Resign, true, true },
        { "terminate", false, Event::Terminate, false, false },
        { "terminate, exits on suspend", true, Event::Terminate, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hln::test::resetPlatform();
        Container container;
        if (c.exitsOnSuspend) {
            const std::string bundle = hln::test::makeTempDir();
            // A bundle whose Info.plist sets UIApplicationExitsOnSuspend to true.
            writeFile(bundle + "/Info.plist",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>UIApplicationExitsOnSuspend</key><true/></dict></plist>\n");
            plat::Bundle::setMain(bundle);
        }
        writeFile(container.web().localStorageDatabase, "local storage", testDate(1));
        auto host = FakeHost::create();
        auto plugin = createPlugin(*host);
        auto& tasks = plat::BackgroundTasks::shared();
        const std::string backup = container.backups("localstorage.appdata.db");

        if (c.event == Event::Resign)
            plat::Application::shared()->simulateResignActive();
        else
            plat::Application::shared()->simulateWillTerminate();

        // The backup exists right away exactly when the work did not go to the background.
        EXPECT_EQ(fs::exists(backup), !c.inBackground);
        EXPECT_EQ(manualBackground().pending(), c.inBackground ? 1u : 0u);
        ASSERT_EQ(tasks.outstanding().size(), c.inBackground ? 1u : 0u);
        if (!c.inBackground)
            continue;
        EXPECT_EQ(tasks.nameOf(tasks.outstanding()[0]), "HLNLocalStorage");
        if (c.pluginGoneBeforeTheWork) {
            // With host and plugin gone before the queued work runs, no backup is made, but the
            // task is still ended.
            host->disposeCommandQueueAndPlugins();
            host.reset();
            plugin.reset();
        }
        manualBackground().runAll();
        EXPECT_EQ(fs::exists(backup), !c.pluginGoneBeforeTheWork);
        EXPECT_TRUE(tasks.outstanding().empty());
    }
}

TEST(HLNLocalStorageTest, AnExpiredBackgroundTaskLogsItsLineAndTheBackupStillRuns)
{
    Container container;
    writeFile(container.web().originFile, "databases", testDate(1));
    auto host = FakeHost::create();
    auto plugin = createPlugin(*host);
    auto& tasks = plat::BackgroundTasks::shared();
    plat::Application::shared()->simulateResignActive();
    ASSERT_EQ(tasks.outstanding().size(), 1u);

    plat::LogCapture log;
    // Expiring the task logs one line and ends it. The queued work still runs afterwards and
    // writes the copy.
    tasks.expireAll();
    EXPECT_EQ(log.lines(), Lines { "Background task to backup WebSQL/LocalStorage expired." });
    EXPECT_TRUE(tasks.outstanding().empty());

    manualBackground().runAll();
    EXPECT_EQ(readFile(container.backups("websqlmain.appdata.db")), "databases");
    EXPECT_TRUE(tasks.outstanding().empty());
    // A backup not started by a command sends and logs nothing.
    EXPECT_EQ(log.lines().size(), 1u);  // a backup without a command logs nothing
}

// --- launch repair ---

TEST(HLNLocalStorageTest, LaunchRepairMovesStorageLocationsIntoTheContainer)
{
    struct Case {
        const char* name;
        std::optional<plat::Value> stored;  // under both keys; nullopt: not set
        const char* storedInside;           // instead, this container-relative path
        bool cachesMissing;
        const char* expectedRelative;  // nullptr: as stored
    };
    // A path outside the container moves to Library/Caches, or to Library/WebKit when Caches is
    // missing. A non-text value counts as outside. A path inside is kept, and an unset key stays
    // unset.
    const Case cases[] = {
        { "outside the container", plat::Value("/var/lib/elsewhere/LocalStorage"), nullptr, false, "Library/Caches" },
        { "outside, no Caches folder", plat::Value("/var/lib/elsewhere"), nullptr, true, "Library/WebKit" },
        { "not a text", plat::Value(42), nullptr, false, "Library/Caches" },
        { "inside the container", std::nullopt, "Library/Own", false, nullptr },
        { "not set", std::nullopt, nullptr, false, nullptr },
    };
    const char* keys[] = { "WebKitLocalStorageDatabasePathPreferenceKey", "WebDatabaseDirectory" };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hln::test::resetPlatform();
        Container container;
        // The same value is stored under both keys.
        std::optional<plat::Value> stored = c.storedInside ? plat::Value(container.path(c.storedInside)) : c.stored;
        for (const char* key : keys)
            if (stored)
                plat::UserDefaults::standard().set(key, *stored);
        if (c.cachesMissing)
            fs::remove_all(container.dirs->cachesDirectory());
        plat::LogCapture log;

        HLNLocalStorage::fixupDatabaseLocationsWithBackupType("local");

        // Read back from the preferences file itself.
        plat::UserDefaults onDisk(container.dirs->userDefaultsPath());
        for (const char* key : keys) {
            auto expected = c.expectedRelative ? std::optional(plat::Value(container.path(c.expectedRelative))) : stored;
            EXPECT_EQ(onDisk.object(key), expected) << key;
        }
        // Exactly one line, and only when a location moved.
        EXPECT_EQ(log.count("Fix applied for database locations?: YES"), c.expectedRelative ? 1u : 0u);
        EXPECT_EQ(log.count("Fix applied"), c.expectedRelative ? 1u : 0u);
    }
}

TEST(HLNLocalStorageTest, LaunchRepairRestoresNewerLegacyBackupsAndRemovesThemAll)
{
    struct Case {
        const char* type;
        const char* backup;  // container-relative legacy item (a file, or a folder ending in '/')
        std::string plat::WebStorageFiles::*original;  // the web view's item it belongs to
        bool originalIsNewer;
        bool legacy;  // a legacy row of this type: otherwise left alone
        bool restoreFails;
    };
    // A legacy item is restored unless the original is newer, then removed. The Documents/Backups
    // copy counts as legacy only for "cloud". The last case's restore copy fails.
    const Case cases[] = {
        { "cloud", "Documents/Backups/localstorage.appdata.db", &plat::WebStorageFiles::localStorageDatabase, false,
          true, false },
        { "cloud", "Library/Caches/Databases.db", &plat::WebStorageFiles::originFile, true, true, false },
        { "local", "Library/WebKit/LocalStorage/file__0/", &plat::WebStorageFiles::indexedDBFolder, false, true,
          false },
        { "local", "Documents/Backups/localstorage.appdata.db", &plat::WebStorageFiles::localStorageDatabase, false,
          false, false },
        { "local", "Library/WebKit/LocalStorage/Databases.db", &plat::WebStorageFiles::originFile, false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.backup);
        hln::test::resetPlatform();
        Container container;
        const bool folder = plat::endsWith(c.backup, "/");
        std::string backup = container.path(c.backup);
        const std::string original = container.web().*c.original;
        // The legacy item is dated 5, and the original, when present, 9.
        writeFile(folder ? backup + "db.sqlite" : backup, "legacy", testDate(5));
        if (c.originalIsNewer)
            writeFile(original, "current", testDate(9));
        // Drops the trailing slash, so the path matches what the plugin logs.
        if (folder)
            backup.pop_back();
        if (c.restoreFails)
            installFaultyFileManager()->failCopyOf = "Databases.db";
        plat::LogCapture log;

        HLNLocalStorage::fixupDatabaseLocationsWithBackupType(c.type);

        Lines expected;
        // A restore is logged only for a legacy item whose original is not newer.
        if (c.legacy && !c.originalIsNewer)
            expected.push_back("Restoring old webstorage backup. From: '" + backup + "' To: '" + original + "'.");
        if (c.restoreFails) {
            // The newer legacy copy is the only one: it stays for the next launch.
            ASSERT_EQ(log.lines().size(), 2u);
            EXPECT_EQ(log.lines()[0], expected[0]);
            EXPECT_TRUE(plat::startsWith(log.lines()[1], "Error in HLNLocalStorage (websql main database) restore: "));
            EXPECT_EQ(readFile(backup), "legacy");
            EXPECT_FALSE(fs::exists(original));
            continue;
        }
        if (c.legacy)
            expected.push_back("Removing old webstorage backup: '" + backup + "'.");
        EXPECT_EQ(log.lines(), expected);
        // Legacy items are removed; the others stay where they are.
        EXPECT_EQ(fs::exists(backup), !c.legacy);
        if (c.legacy) {
            EXPECT_EQ(readFile(folder ? original + "/db.sqlite" : original), c.originalIsNewer ? "current" : "legacy");
        } else {
            EXPECT_FALSE(fs::exists(original));
        }
        auto stored = plat::UserDefaults::standard().object("WebKitStoreWebDataForBackup");
        // WebKitStoreWebDataForBackup is stored as true for "cloud" and false for "local".
        EXPECT_EQ(stored, plat::Value(std::string(c.type) == "cloud"));
    }
}

}  // namespace
