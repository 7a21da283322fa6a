#pragma once
// HLNLocalStorage: keeps a copy of the web views' local storage and databases in
// Documents/Backups and puts it back when the copy is newer. The rows pair the files the
// web view keeps for the app's origin (its local-storage database, its origin record and
// its IndexedDB folder: plat::WebStorageFiles) with the backup names. Databases are copied
// through SQLite, so a database the web view holds open is copied as one consistent
// state. Backups run when the
// application resigns active (in the background, inside a background task, unless the
// application exits on suspend) and at termination (at once, on the main thread, after
// any backup already running); restores run when the plugin starts (the host makes it
// before its first page load) and at every page-load reset. The page may call
// the actions `backup` and `restore`; each sends one result per copied row, and every
// result but the last keeps the callback open, so a failed row is never hidden behind
// an earlier one.
//
// The class operations are the safe copy (a copy beside the destination swapped in by
// rename; a failed copy leaves the earlier destination and no partial copy), the
// exclude-from-backup mark, and the launch repair the host runs when its view loads,
// before its first page load (storage locations in the application's preferences,
// storage left in older locations, the "WebKitStoreWebDataForBackup" user default).
// They work on the current application container (plat::AppDirs) and the current
// plat::FileManager.
//
// Owned by the host like every plugin. Hooks and actions run on the main thread; the
// resign-time backup runs on the background queue and holds the plugin weakly. Copies
// are serialised by one lock, so a backup or restore waits for one already running.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/Plugins/HLNLocalStorage/HLNBackupInfo.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/web/WebStorageFiles.h"

namespace plat {
class Url;
class UserDefaults;
}  // namespace plat

class HLNLocalStorage : public HLNPlugin {
public:
    using Error = plat::FileManager::Error;
    // The domain of the copy's own error: code 1, "<source> file does not exist.".
    static constexpr const char* kHLNLocalStorageErrorDomain = "kHLNLocalStorageErrorDomain";

    HLNLocalStorage();

    std::string className() const override { return "HLNLocalStorage"; }

    // Subscribes to will-resign-active, builds the rows and restores (without a command);
    // the preference "BackupWebStorage" equal to "cloud" lets Documents/Backups take part
    // in backups.
    void pluginInitialize() override;
    // Restores without a command: logs each row, sends nothing.
    void onReset() override;
    // Backs up at once on the main thread, after any backup already running: the host
    // empties the temporary folder and the process ends right after termination.
    void onAppTerminate() override;
    // Backs up at once when the Info.plist's "UIApplicationExitsOnSuspend" is true;
    // otherwise, on a multitasking device, on the background queue inside a background
    // task whose expiry logs "Background task to backup WebSQL/LocalStorage expired.".
    void onResignActive();

    // --- actions (arguments are not read) ---
    void backup(const HLNInvokedUrlCommand& command);
    void restore(const HLNInvokedUrlCommand& command);
    // The same with or without a command (null). Each row that needs it is copied in
    // order; its outcome text is sent with status OK or Error when the command has a
    // callback id. Backup logs the texts when there is a command, restore always.
    void backupWithCommand(const HLNInvokedUrlCommand* command);
    void restoreWithCommand(const HLNInvokedUrlCommand* command);

    // True when any row answers true.
    bool shouldBackup() const;
    bool shouldRestore() const;
    // Built by pluginInitialize() and read-only afterwards.
    const std::vector<HLNBackupInfo>& backupInfo() const { return m_backupInfo; }

    // --- class operations ---
    // Three rows in this order: "localStorage database", "websql main database",
    // "websql databases". A nesting side puts the items under "WebKit/LocalStorage";
    // `rename` gives the backup side the names "localstorage.appdata.db",
    // "websqlmain.appdata.db" and "websqldbs.appdata.db".
    static std::vector<HLNBackupInfo> createBackupInfoWithTargetDir(const std::string& targetDir,
                                                                    const std::string& backupDir, bool targetDirNests,
                                                                    bool backupDirNests, bool rename);
    // The same three rows with the web view's own items of the app's origin as originals
    // (local-storage database, origin record, IndexedDB folder) and the backup side as above.
    static std::vector<HLNBackupInfo> createBackupInfoWithWebViewFiles(const plat::WebStorageFiles& files,
                                                                       const std::string& backupDir,
                                                                       bool backupDirNests, bool rename);
    // The current rows (the web view's items ↔ Documents/Backups, renamed). Creates
    // Documents/Backups and marks it excluded from backup unless `cloudBackup`. None
    // (and a log line) without an application container.
    static std::vector<HLNBackupInfo> createBackupInfoWithCloudBackup(bool cloudBackup);
    // The web view's items of the app's origin (plat::WebStorageFiles::appOrigin()) under
    // the web session's data folder (the container's Library/WebKit when none is named);
    // none (and a log line) without a container or when the storage salt cannot be had.
    static std::optional<plat::WebStorageFiles> webViewFiles();
    // Sets or clears the exclude-from-backup mark of a file URL's item; on failure logs
    // "Error excluding <name> from backup <error>" and returns false.
    static bool addSkipBackupAttributeToItemAtURL(const plat::Url& url, bool skip);
    // Copies `source` over `destination`, keeping modification times. The copy is made
    // beside the destination and swapped in by rename; the earlier destination is removed
    // only once the new one is in place. On failure the earlier destination (or nothing,
    // when there was none) is left and no partial copy remains. A SQLite database, alone or
    // inside a folder, is copied through SQLite (plat::WebStorageFiles::copyDatabase), so
    // one the web view holds open is copied with what only its log holds; an existing
    // database destination is overwritten in one transaction. A missing source fails
    // with kHLNLocalStorageErrorDomain, code 1.
    static bool copyFrom(const std::string& source, const std::string& destination, Error* error = nullptr);

    // The launch repair: verifyAndFixDatabaseLocations(), then
    // restoreLegacyDatabaseLocationsWithBackupType(backupType).
    static void fixupDatabaseLocationsWithBackupType(const std::string& backupType);
    // Repairs the locations in the standard user defaults (the application's preferences
    // file) against the container root; when it changed something, flushes and logs
    // "Fix applied for database locations?: YES" (or NO when flushing failed).
    static void verifyAndFixDatabaseLocations();
    // "WebKitLocalStorageDatabasePathPreferenceKey" and "WebDatabaseDirectory": a value
    // that is not a text starting with `bundlePath` (the container root) becomes
    // <bundlePath>/Library/Caches when that folder exists, else <bundlePath>/Library/WebKit.
    // Written through the store; returns whether anything changed.
    static bool verifyAndFixDatabaseLocationsWithAppPlistDict(plat::UserDefaults& appPlistDict,
                                                              const std::string& bundlePath);
    // Moves storage left by older layouts back (when newer) and removes it, then sets the
    // user default "WebKitStoreWebDataForBackup" to whether the type is "cloud". The
    // older places are the backup sides of the sets; the targets are the web view's own
    // items (webViewFiles()), so under "cloud" the first set restores Documents/Backups.
    // A newer item whose restore fails is logged and kept.
    static void restoreLegacyDatabaseLocationsWithBackupType(const std::string& backupType);

private:
    enum class Direction { Backup, Restore };
    void copyRows(Direction direction, const HLNInvokedUrlCommand* command);

    std::vector<HLNBackupInfo> m_backupInfo;
    std::mutex m_copyMutex;
};
