#pragma once
// The application's private data container, like a phone app's sandbox:
//   <root>/Documents/
//   <root>/Library/Preferences/   (the standard user defaults: <bundle id>.json)
//   <root>/Library/Caches/
//   <root>/Library/WebKit/         (the web views' website data: local storage, IndexedDB)
//   <root>/Library/Caches/WebKit/  (the web views' caches)
//   <root>/tmp/                    (0700, emptied at termination)
// The root is $XDG_DATA_HOME/hollin/<bundle id> (~/.local/share when XDG_DATA_HOME is
// unset or not absolute), or the folder given with --data-dir, which then is the
// container itself. The bundle id becomes one file name (see
// Bundle::fileNameSafeIdentifier). create() makes the folders; a tmp that is a link or
// not a private folder of ours is refused, so that emptying it never reaches a shared
// folder. Immutable once created; the process-wide current instance is set on the main
// thread at start and read from any thread.
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The user's data folder: $XDG_DATA_HOME, or ~/.local/share when that is unset or relative.
// The shared stores (photo library, address book) and the containers live beneath it.
std::string userDataHome();

class AppDirs {
public:
    // Null (and a log line) when a folder cannot be created or tmp is not safe to use.
    static std::shared_ptr<const AppDirs> create(const std::string& bundleIdentifier,
                                                 const std::string& overrideRoot = {});

    // The current container (null before setCurrent). Setting one also points
    // UserDefaults::standard() at its preferences file; null makes them memory-only.
    static std::shared_ptr<const AppDirs> current();
    static void setCurrent(std::shared_ptr<const AppDirs> dirs);

    const std::string& root() const { return m_root; }
    const std::string& bundleIdentifier() const { return m_bundleIdentifier; }
    std::string documentsDirectory() const;
    std::string libraryDirectory() const;
    std::string preferencesDirectory() const;
    std::string cachesDirectory() const;
    std::string temporaryDirectory() const;
    // The website data manager's data and cache folders, shared by every web view of the
    // application; the web backend creates them when it needs them.
    std::string webKitDataDirectory() const;
    std::string webKitCacheDirectory() const;
    // The folder of the transfers' cookie jar (kept apart from WebKit's; never served),
    // and the jar's file in it.
    std::string cookiesDirectory() const;
    std::string transferCookiesPath() const;
    // <Library/Preferences>/<bundle id>.json
    std::string userDefaultsPath() const;
    // The container's folders the host keeps for itself: the website data and WebKit's
    // cache, the user defaults and the transfers' cookies. No road gives them to the page
    // (see plat::hostPrivateFolders, which adds the web session's own).
    std::vector<std::string> privateFolders() const;

    // Deletes everything inside tmp (links are removed, not followed). Returns false when
    // something could not be deleted, with one line per top-level item that failed:
    // "Failed to delete: <path> (error: <reason>)". An item that vanished meanwhile is not
    // a failure.
    bool clearTemporaryDirectory() const;

private:
    AppDirs(std::string root, std::string bundleIdentifier);
    std::string m_root;
    std::string m_bundleIdentifier;
};

}  // namespace plat
