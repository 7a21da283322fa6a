/*
 * Implements the web-storage backup plugin and its class operations. Each plugin instance holds
 * rows built once in pluginInitialize(); copyRows walks them under m_copyMutex, asks each row
 * which side is newer, and copies through copyFrom. Results are collected under the lock and sent
 * afterwards. copyFrom copies a lone database through SQLite. Any other item is copied beside its
 * destination, its databases are recopied through recopyDatabases, and then it is swapped in by
 * two renames. The launch repair rewrites stored storage locations, then restores and removes
 * storage found at older backup places.
 */
#include "HollinLib/Plugins/HLNLocalStorage/HLNLocalStorage.h"

#include <atomic>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Uuid.h"
#include "platform/ui/Notifications.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebStorageFiles.h"

namespace {

// Kept with its leading slash so it joins straight onto a folder path when a side nests.
constexpr const char* kNestedFolder = "/WebKit/LocalStorage";

// Backup-side names for one row: `name` when not renamed, `renamed` otherwise; `label` is used in
// logs and results.
struct RowNames {
    const char* label;
    const char* name;
    const char* renamed;
};
// The order matters: createBackupInfoWithWebViewFiles pairs index 0 with the local-storage
// database, 1 with the origin file and 2 with the IndexedDB folder.
constexpr RowNames kRows[] = {
    { "localStorage database", "file__0.localstorage", "localstorage.appdata.db" },
    { "websql main database", "Databases.db", "websqlmain.appdata.db" },
    { "websql databases", "file__0", "websqldbs.appdata.db" },
};

// "/a/b" gives "/a", "/a" gives "/", and "a" (no slash) gives ".".
std::string parentOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// No slash returns the whole path; a trailing slash returns an empty name.
std::string lastComponentOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Picks the backup file name for a row, e.g. "file__0" or, with rename, "websqldbs.appdata.db".
std::string backupName(const RowNames& names, bool rename) { return rename ? names.renamed : names.name; }

// The copy of a folder made by FileManager::copyItem() at `copy`, with each database in it
// copied again through SQLite (file and log together) and every folder dated as its
// source's again.
bool recopyDatabases(const std::string& source, const std::string& copy, HLNLocalStorage::Error* error)
{
    auto files = plat::FileManager::defaultManager();
    std::vector<std::string> folders;
    for (const std::string& subpath : files->subpathsOfDirectory(source)) {
        const std::string item = source + "/" + subpath;
        // Folders are only collected here for dating below; copyItem has already copied their
        // contents.
        if (files->isDirectory(item)) {
            folders.push_back(subpath);
            continue;
        }
        // Companion files are skipped because copyDatabase copies a database with its log; files
        // that are not databases stay as copyItem left them.
        if (plat::WebStorageFiles::isDatabaseCompanion(subpath) || !plat::WebStorageFiles::isDatabase(item))
            continue;
        // Removes the plain copy and any companion copyItem brought along, so no stray file sits
        // beside the database copy made next.
        for (const char* suffix : { "", "-wal", "-shm", "-journal" }) {
            if (!plat::succeeded(files->removeItem(copy + "/" + subpath + suffix), error))
                return false;
        }
        // The first failure stops the walk; copyFrom then removes the whole partial copy.
        if (!plat::WebStorageFiles::copyDatabase(item, copy + "/" + subpath, error))
            return false;
    }
    // The empty entry stands for the root folder; put at the front, it is dated last by the
    // reverse walk.
    folders.insert(folders.begin(), "");
    // Deepest first: dating a folder's contents touches no date of the folder itself.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        const std::string from = folder->empty() ? source : source + "/" + *folder;
        const std::string to = folder->empty() ? copy : copy + "/" + *folder;
        auto date = files->modificationDate(from);
        // A source folder without a date leaves its copy's date as it is; a failure to set a date
        // fails the whole copy.
        if (date && !plat::succeeded(files->setModificationDate(to, *date), error))
            return false;
    }
    return true;
}

}  // namespace

HLNLocalStorage::HLNLocalStorage()
{
    // The page's action names map to the member functions that take the command.
    addAction("backup", &HLNLocalStorage::backup);
    addAction("restore", &HLNLocalStorage::restore);
}

void HLNLocalStorage::pluginInitialize()
{
    observe<&HLNLocalStorage::onResignActive>(plat::ApplicationWillResignActiveNotification);
    const auto backupType = preferences()->hollinSettingForKey("BackupWebStorage");
    // Rows must exist before the restore below, which only walks m_backupInfo; with no rows it
    // copies and logs nothing. Any value other than "cloud", a missing one included, keeps the
    // backups excluded.
    m_backupInfo = createBackupInfoWithCloudBackup(backupType == "cloud");
    // The host makes its start-up plugins before it loads its first page, so this restore
    // comes before the web view opens the storage it replaces.
    restoreWithCommand(nullptr);
}

void HLNLocalStorage::onReset() { restoreWithCommand(nullptr); }

void HLNLocalStorage::onAppTerminate() { backupWithCommand(nullptr); }

void HLNLocalStorage::onResignActive()
{
    // An app that exits on suspend gets no background time, so it backs up right here on the
    // calling thread.
    if (plat::Bundle::main()->infoDictionaryFlag("UIApplicationExitsOnSuspend")) {
        backupWithCommand(nullptr);
        return;
    }
    // Without multitasking no backup is made at resign.
    if (!plat::Device::current().isMultitaskingSupported())
        return;

    // Whoever comes first, the expiry or the end of the work, ends the task.
    auto task = std::make_shared<std::atomic<plat::BackgroundTaskId>>(plat::kInvalidBackgroundTask);
    auto endTask = [task] {
        plat::BackgroundTaskId id = task->exchange(plat::kInvalidBackgroundTask);
        if (id != plat::kInvalidBackgroundTask)
            plat::BackgroundTasks::shared().end(id);
    };
    task->store(plat::BackgroundTasks::shared().begin(className(), [endTask] {
        endTask();
        plat::log("Background task to backup WebSQL/LocalStorage expired.");
    }));
    // Held weakly so queued work never keeps a released plugin alive; endTask still runs when the
    // plugin is gone.
    auto weakSelf = weakFromThis(this);
    auto work = [weakSelf, endTask] {
        if (auto self = weakSelf.lock())
            static_cast<HLNLocalStorage&>(*self).backupWithCommand(nullptr);
        endTask();
    };
    // The host delegate's background runner is used when there is one, else the shared background
    // queue.
    if (auto delegate = commandDelegate())
        delegate->runInBackground(std::move(work));
    else
        plat::backgroundQueue().submit(std::move(work));
}

void HLNLocalStorage::backup(const HLNInvokedUrlCommand& command) { backupWithCommand(&command); }

void HLNLocalStorage::restore(const HLNInvokedUrlCommand& command) { restoreWithCommand(&command); }

void HLNLocalStorage::backupWithCommand(const HLNInvokedUrlCommand* command) { copyRows(Direction::Backup, command); }

void HLNLocalStorage::restoreWithCommand(const HLNInvokedUrlCommand* command) { copyRows(Direction::Restore, command); }

// Copies every row that needs it in the given direction, one row after another under m_copyMutex,
// and builds one result per copied row.
void HLNLocalStorage::copyRows(Direction direction, const HLNInvokedUrlCommand* command)
{
    const bool backingUp = direction == Direction::Backup;
    std::vector<HLNPluginResult> results;
    {
        std::lock_guard lock(m_copyMutex);
        for (const HLNBackupInfo& row : m_backupInfo) {
            // A row whose pair is already in step gives no copy, no log and no result.
            if (!(backingUp ? row.shouldBackup() : row.shouldRestore()))
                continue;
            Error error;
            // The same copyFrom serves both directions; only source and destination swap.
            bool copied = backingUp ? copyFrom(row.original(), row.backup(), &error)
                                    : copyFrom(row.backup(), row.original(), &error);
            std::string text = copied ? (backingUp ? "Backed up: " : "Restored: ") + row.label()
                                      : "Error in HLNLocalStorage (" + row.label() + ") "
                                            + (backingUp ? "backup: " : "restore: ") + error.reason();
            // Backups without a command (resign and termination) stay silent; restores are logged
            // every time.
            if (command || !backingUp)
                plat::log(text);
            results.push_back(HLNPluginResult::resultWithStatusMessageAsString(
                copied ? HLNResultStatus::OK : HLNResultStatus::Error, std::move(text)));
        }
    }
    // Sent outside the lock: a result may run page script that calls back in.
    auto delegate = commandDelegate();
    // Without a command, callback id or delegate, the copies still happen and the results are
    // dropped.
    if (!command || !command->callbackId() || !delegate)
        return;
    // A call is always answered: nothing to copy is a success of its own.
    if (results.empty())
        results.push_back(HLNPluginResult::resultWithStatusMessageAsString(
            HLNResultStatus::OK, backingUp ? "Nothing to back up" : "Nothing to restore"));
    // With three results the first two keep the callback open and the third closes it; a single
    // result closes it at once.
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].setKeepCallbackAsBool(i + 1 < results.size());
        delegate->sendPluginResult(results[i], command->callbackId());
    }
}

// Stops at the first row that needs a backup.
bool HLNLocalStorage::shouldBackup() const
{
    for (const HLNBackupInfo& row : m_backupInfo)
        if (row.shouldBackup())
            return true;
    return false;
}

bool HLNLocalStorage::shouldRestore() const
{
    for (const HLNBackupInfo& row : m_backupInfo)
        if (row.shouldRestore())
            return true;
    return false;
}

std::vector<HLNBackupInfo> HLNLocalStorage::createBackupInfoWithTargetDir(const std::string& targetDir,
                                                                          const std::string& backupDir,
                                                                          bool targetDirNests, bool backupDirNests,
                                                                          bool rename)
{
    // For example, targetDir "/L" with nesting gives the original
    // "/L/WebKit/LocalStorage/file__0.localstorage".
    const std::string originalFolder = targetDir + (targetDirNests ? kNestedFolder : "");
    const std::string backupFolder = backupDir + (backupDirNests ? kNestedFolder : "");
    std::vector<HLNBackupInfo> rows;
    for (const RowNames& names : kRows)
        rows.emplace_back(originalFolder + "/" + names.name, backupFolder + "/" + backupName(names, rename), names.label);
    return rows;
}

std::vector<HLNBackupInfo> HLNLocalStorage::createBackupInfoWithWebViewFiles(const plat::WebStorageFiles& files,
                                                                             const std::string& backupDir,
                                                                             bool backupDirNests, bool rename)
{
    const std::string backupFolder = backupDir + (backupDirNests ? kNestedFolder : "");
    // The originals are listed in kRows order, so row i gets originals[i].
    const std::string originals[] = { files.localStorageDatabase, files.originFile, files.indexedDBFolder };
    std::vector<HLNBackupInfo> rows;
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        rows.emplace_back(originals[i], backupFolder + "/" + backupName(kRows[i], rename), kRows[i].label);
    return rows;
}

std::optional<plat::WebStorageFiles> HLNLocalStorage::webViewFiles()
{
    auto dirs = plat::AppDirs::current();
    if (!dirs)
        return std::nullopt;
    // An empty data directory from the session means the container's own WebKit folder is used.
    std::string dataDirectory = plat::WebSession::shared().dataDirectory();
    if (dataDirectory.empty())
        dataDirectory = dirs->webKitDataDirectory();
    const std::string origin = plat::WebStorageFiles::appOrigin();
    Error error;
    // A failed lookup is logged with the origin and the reason, and the empty optional is
    // returned.
    auto files = plat::WebStorageFiles::forOrigin(dataDirectory, origin, &error);
    if (!files)
        plat::log("HLNLocalStorage: the web storage of " + origin + " cannot be found: " + error.reason());
    return files;
}

std::vector<HLNBackupInfo> HLNLocalStorage::createBackupInfoWithCloudBackup(bool cloudBackup)
{
    auto dirs = plat::AppDirs::current();
    if (!dirs) {
        plat::log("HLNLocalStorage: no application container, web storage is not backed up.");
        return {};
    }
    // webViewFiles checks the container again itself and logs its own failure.
    auto files = webViewFiles();  // none is logged there
    if (!files)
        return {};
    const std::string backupDir = dirs->documentsDirectory() + "/Backups";
    (void)plat::FileManager::defaultManager()->createDirectory(backupDir);
    // Marked excluded when cloud backup is off and cleared when it is on.
    if (auto url = plat::Url::fileUrl(backupDir))
        addSkipBackupAttributeToItemAtURL(*url, !cloudBackup);
    // The backup side does not nest and is renamed, e.g.
    // Documents/Backups/localstorage.appdata.db.
    return createBackupInfoWithWebViewFiles(*files, backupDir, false, true);
}

bool HLNLocalStorage::addSkipBackupAttributeToItemAtURL(const plat::Url& url, bool skip)
{
    // A non-file URL, or one whose path can't be decoded, is logged and refused.
    auto path = url.isFileUrl() ? url.decodedPath() : std::nullopt;
    if (!path) {
        plat::log("Error excluding " + plat::urlForLog(url.absoluteString()) + " from backup not a file URL");
        return false;
    }
    if (auto marked = plat::FileManager::defaultManager()->setExcludedFromBackup(*path, skip); marked.isError()) {
        // Only the item's last path component goes into the log line.
        plat::log("Error excluding " + lastComponentOf(*path) + " from backup " + marked.error().reason());
        return false;
    }
    return true;
}

bool HLNLocalStorage::copyFrom(const std::string& source, const std::string& destination, Error* error)
{
    auto files = plat::FileManager::defaultManager();
    // The error is filled only when the caller passed one; the return value alone tells failure.
    if (!files->fileExists(source)) {
        if (error)
            *error = Error { kHLNLocalStorageErrorDomain, 1, source + " file does not exist." };
        return false;
    }
    // A database the web view may hold open is read through SQLite.
    if (!files->isDirectory(source) && plat::WebStorageFiles::isDatabase(source))
        return plat::WebStorageFiles::copyDatabase(source, destination, error);
    const std::string folder = parentOf(destination);
    // The parent of the destination is created before any copy lands beside it.
    if (!plat::succeeded(files->createDirectory(folder), error))
        return false;

    // Both the new copy and the earlier destination stay beside the destination (same
    // file system, so the swap is two renames), never in the temporary folder.
    const std::string sibling = folder + "/." + lastComponentOf(destination) + "." + plat::randomUuidString();
    const std::string fresh = sibling + ".new";
    const std::string rollback = sibling + ".bak";
    // A folder copy also has its databases recopied; any failure removes the new copy and leaves
    // the destination as it was.
    if (!plat::succeeded(files->copyItem(source, fresh), error)
        || (files->isDirectory(source) && !recopyDatabases(source, fresh, error))) {
        (void)files->removeItem(fresh);
        return false;
    }
    const bool hadDestination = files->fileExists(destination);
    // The earlier destination is moved aside first; if that fails, nothing at the destination has
    // changed.
    if (hadDestination && !plat::succeeded(files->moveItem(destination, rollback), error)) {
        (void)files->removeItem(fresh);
        return false;
    }
    // If the swap fails, the earlier destination is moved back; if that fails too, the log tells
    // where it stays.
    if (!plat::succeeded(files->moveItem(fresh, destination), error)) {
        if (hadDestination) {
            if (auto putBack = files->moveItem(rollback, destination); putBack.isError())
                plat::log("HLNLocalStorage: the earlier " + destination + " stays at " + rollback + ": "
                          + putBack.error().reason());
        }
        (void)files->removeItem(fresh);
        return false;
    }
    // A failed removal of the set-aside copy is only logged; the copy still counts as done.
    if (hadDestination) {
        if (auto cleanup = files->removeItem(rollback); cleanup.isError())
            plat::log("HLNLocalStorage: " + cleanup.error().reason());
    }
    return true;
}

void HLNLocalStorage::fixupDatabaseLocationsWithBackupType(const std::string& backupType)
{
    // Stored locations are repaired before any older storage is moved back.
    verifyAndFixDatabaseLocations();
    restoreLegacyDatabaseLocationsWithBackupType(backupType);
}

void HLNLocalStorage::verifyAndFixDatabaseLocations()
{
    auto dirs = plat::AppDirs::current();
    if (!dirs)
        return;
    auto& defaults = plat::UserDefaults::standard();
    // Nothing changed means no flush and no log line.
    if (!verifyAndFixDatabaseLocationsWithAppPlistDict(defaults, dirs->root()))
        return;
    const bool saved = defaults.synchronize();
    plat::log(std::string("Fix applied for database locations?: ") + (saved ? "YES" : "NO"));
}

bool HLNLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(plat::UserDefaults& appPlistDict,
                                                                    const std::string& bundlePath)
{
    bool changed = false;
    for (const char* key : { "WebKitLocalStorageDatabasePathPreferenceKey", "WebDatabaseDirectory" }) {
        auto value = appPlistDict.object(key);
        // A missing key is left alone; a value that is not text is replaced like a wrong path.
        if (!value || (value->is_string() && plat::startsWith(value->get_ref<const std::string&>(), bundlePath)))
            continue;
        const std::string caches = bundlePath + "/Library/Caches";
        // For bundlePath "/C" this writes "/C/Library/Caches" when that folder exists, else
        // "/C/Library/WebKit".
        appPlistDict.set(key, plat::FileManager::defaultManager()->isDirectory(caches)
                                  ? caches
                                  : bundlePath + "/Library/WebKit");
        changed = true;
    }
    return changed;
}

void HLNLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(const std::string& backupType)
{
    const bool cloud = backupType == "cloud";
    auto dirs = plat::AppDirs::current();
    auto webView = webViewFiles();
    // Without a container or web view files nothing is restored, but the user default below is
    // still written.
    if (dirs && webView) {
        // Each set's target is where the web view keeps its storage under that type: on
        // this engine always its own files, whatever the type.
        const std::string library = dirs->libraryDirectory();
        std::vector<HLNBackupInfo> rows;
        // Under "cloud" two older places are checked: Documents/Backups with renamed files and
        // Library/Caches with plain names; otherwise Library/WebKit/LocalStorage with plain names.
        if (cloud) {
            rows = createBackupInfoWithWebViewFiles(*webView, dirs->documentsDirectory() + "/Backups", false, true);
            auto second = createBackupInfoWithWebViewFiles(*webView, library + "/Caches", false, false);
            rows.insert(rows.end(), second.begin(), second.end());
        } else {
            rows = createBackupInfoWithWebViewFiles(*webView, library, true, false);
        }
        auto files = plat::FileManager::defaultManager();
        for (const HLNBackupInfo& row : rows) {
            // Places with no older item are skipped.
            if (!files->fileExists(row.backup()))
                continue;
            // An older item that is not newer is removed without being restored.
            if (row.shouldRestore()) {
                plat::log("Restoring old webstorage backup. From: '" + row.backup() + "' To: '" + row.original() + "'.");
                Error error;
                if (!copyFrom(row.backup(), row.original(), &error)) {
                    // It is the newest copy there is: keep it, the next launch tries again.
                    plat::log("Error in HLNLocalStorage (" + row.label() + ") restore: " + error.reason());
                    continue;
                }
            }
            plat::log("Removing old webstorage backup: '" + row.backup() + "'.");
            (void)files->removeItem(row.backup());
        }
    }
    // Written on every path, whether or not anything was restored.
    plat::UserDefaults::standard().set("WebKitStoreWebDataForBackup", cloud);
}
