/*
 * Builds the per-application folder layout and publishes one shared instance of it.
 * AppDirs::create picks a root (an absolute override, or the user's data home plus "hollin" and
 * the bundle id), creates Documents, Library/Preferences and Library/Caches, and makes tmp an
 * owner-only folder; any failure is logged and yields nullptr. setCurrent stores the instance
 * under a mutex and points the standard UserDefaults at its preferences file, and a registered
 * service reset clears both. Path accessors derive strings from the root on each call.
 */
#include "platform/foundation/AppDirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Service.h"
#include "platform/foundation/UserDefaults.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// Guards g_current, so current and setCurrent may run on different threads.
std::mutex g_currentMutex;
std::shared_ptr<const AppDirs> g_current;

}  // namespace

std::string userDataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used; a relative or empty value falls through to HOME.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // Falls back to the password database when HOME is unset or empty, and to "/" if that
        // lookup fails too.
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : "/";
    }
    return std::string(home) + "/.local/share";
}

namespace {

// Makes tmp (0700) or accepts an existing one only when it is a real folder of ours; its
// mode is then tightened to 0700.
bool preparePrivateFolder(const std::string& path, std::string& error)
{
    // EEXIST is accepted here, because the checks below decide whether an existing entry is
    // usable.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // lstat does not follow links, so a symlink at this path fails the S_ISDIR test even if it
    // points to a directory.
    if (::lstat(path.c_str(), &info) != 0) {
        error = "cannot inspect " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = path + " is not a private folder of this user";
        return false;
    }
    // The mask keeps setuid, setgid and sticky bits, so a mode such as 0755 or 01700 is reset to
    // 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        error = "cannot make " + path + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

AppDirs::AppDirs(std::string root, std::string bundleIdentifier)
    : m_root(std::move(root))
    , m_bundleIdentifier(std::move(bundleIdentifier))
{
}

std::shared_ptr<const AppDirs> AppDirs::create(const std::string& bundleIdentifier, const std::string& overrideRoot)
{
    std::error_code code;
    // With HOME=/home/u and no XDG_DATA_HOME, the root becomes /home/u/.local/share/hollin/ plus
    // the file-name-safe id.
    std::string root = userDataHome() + "/hollin/" + Bundle::fileNameSafeIdentifier(bundleIdentifier);
    if (!overrideRoot.empty())
        root = fs::absolute(overrideRoot, code).lexically_normal().string();
    // Only the override branch sets code, so this catches a failed absolute() call.
    if (code) {
        log("AppDirs: cannot use " + overrideRoot + ": " + code.message());
        return nullptr;
    }
    // Strips trailing slashes while keeping a bare "/", e.g. "/data/" becomes "/data".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::shared_ptr<const AppDirs> dirs(new AppDirs(root, bundleIdentifier));
    // These folders are created first because preparePrivateFolder uses a plain mkdir, which needs
    // the root to exist already.
    for (const std::string& folder : {dirs->documentsDirectory(), dirs->preferencesDirectory(), dirs->cachesDirectory()}) {
        fs::create_directories(folder, code);
        if (code) {
            log("AppDirs: cannot create " + folder + ": " + code.message());
            return nullptr;
        }
    }
    std::string error;
    if (!preparePrivateFolder(dirs->temporaryDirectory(), error)) {
        log("AppDirs: " + error);
        return nullptr;
    }
    return dirs;
}

namespace {
// On a service reset, clearing the current instance also empties the UserDefaults path through
// setCurrent.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kFoundation + 40, "AppDirs", [] { AppDirs::setCurrent(nullptr); });
}

std::shared_ptr<const AppDirs> AppDirs::current()
{
    std::lock_guard lock(g_currentMutex);
    return g_current;
}

void AppDirs::setCurrent(std::shared_ptr<const AppDirs> dirs)
{
    // A null dirs gives an empty defaults path.
    std::string defaultsPath = dirs ? dirs->userDefaultsPath() : std::string();
    {
        std::lock_guard lock(g_currentMutex);
        g_current = std::move(dirs);
    }
    // Runs outside the lock, so UserDefaults is never called while g_currentMutex is held.
    UserDefaults::standard().setPath(std::move(defaultsPath));
}

std::string AppDirs::documentsDirectory() const { return m_root + "/Documents"; }
std::string AppDirs::libraryDirectory() const { return m_root + "/Library"; }
std::string AppDirs::preferencesDirectory() const { return libraryDirectory() + "/Preferences"; }
std::string AppDirs::cachesDirectory() const { return libraryDirectory() + "/Caches"; }
std::string AppDirs::temporaryDirectory() const { return m_root + "/tmp"; }
std::string AppDirs::webKitDataDirectory() const { return libraryDirectory() + "/WebKit"; }
std::string AppDirs::webKitCacheDirectory() const { return cachesDirectory() + "/WebKit"; }
std::string AppDirs::cookiesDirectory() const { return libraryDirectory() + "/Cookies"; }
std::string AppDirs::transferCookiesPath() const { return cookiesDirectory() + "/transfers.cookies"; }

std::string AppDirs::userDefaultsPath() const
{
    return preferencesDirectory() + "/" + Bundle::fileNameSafeIdentifier(m_bundleIdentifier) + ".json";
}

std::vector<std::string> AppDirs::privateFolders() const
{
    // Only returns these paths; it does not create the folders.
    return {webKitDataDirectory(), webKitCacheDirectory(), preferencesDirectory(), cookiesDirectory()};
}

bool AppDirs::clearTemporaryDirectory() const
{
    std::string folder = temporaryDirectory();
    std::string error;
    // tmp is checked again before deleting, so a folder replaced by a link or by another user's
    // folder is left alone.
    if (!preparePrivateFolder(folder, error)) {
        log("AppDirs: not clearing tmp: " + error);
        return false;
    }
    std::error_code code;
    std::vector<fs::path> items;
    // Entries are gathered first and removed afterwards, so deletion never disturbs the iterator;
    // a listing error stops gathering, but entries already listed are still removed.
    for (fs::directory_iterator entries(folder, code); !code && entries != fs::directory_iterator();
         entries.increment(code))
        items.push_back(entries->path());
    bool ok = true;
    if (code) {
        log("AppDirs: cannot list " + folder + ": " + code.message());
        ok = false;
    }
    for (const auto& item : items) {
        fs::remove_all(item, code);
        // Something else removing an item meanwhile is no failure.
        if (code && code != std::errc::no_such_file_or_directory) {
            log("Failed to delete: " + item.string() + " (error: " + code.message() + ")");
            ok = false;
        }
    }
    return ok;
}

}  // namespace plat
