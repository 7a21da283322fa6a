/*
 * Checks the container that AppDirs::create lays out under a given or default root. It covers the
 * fixed subfolders, and a tmp folder held at mode 0700 even when it already exists or the umask is
 * 0. It also covers refusal when tmp is a symlink, clearing tmp without following links, and how
 * setCurrent points UserDefaults::standard at the container's preferences file. Each test builds
 * its root in its own makeTempDir folder. The default-root test swaps HOME and XDG_DATA_HOME
 * through ScopedEnvironment for each case.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/ScopedEnvironment.h"

namespace fs = std::filesystem;
using plat::AppDirs;

namespace {

// lstat reports a symlink's own mode, not its target's. The mask 07777 keeps the permission,
// setuid, setgid and sticky bits and drops the file-type bits, so a private folder compares as
// 0700. A failed lstat is recorded as a test failure, and the zeroed struct then yields 0.
unsigned modeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

TEST(AppDirs, CreatesTheContainerWithAPrivateTemporaryFolderInsideIt)
{
    std::string root = hln::test::makeTempDir() + "/data";
    // The old mask is restored right after create so later tests run under it. With umask 0
    // nothing narrows new folders, so the 0700 check at the end shows the mode comes from create
    // and not from the mask.
    mode_t previousMask = ::umask(0);  // even a permissive umask must not widen tmp
    auto dirs = AppDirs::create("io.hollin.demo", root);
    ::umask(previousMask);
    ASSERT_TRUE(dirs);

    // Every path is a fixed suffix of the given root, and the defaults file is the identifier plus
    // .json under Library/Preferences.
    EXPECT_EQ(dirs->root(), root);
    EXPECT_EQ(dirs->documentsDirectory(), root + "/Documents");
    EXPECT_EQ(dirs->libraryDirectory(), root + "/Library");
    EXPECT_EQ(dirs->preferencesDirectory(), root + "/Library/Preferences");
    EXPECT_EQ(dirs->cachesDirectory(), root + "/Library/Caches");
    EXPECT_EQ(dirs->temporaryDirectory(), root + "/tmp");
    EXPECT_EQ(dirs->webKitDataDirectory(), root + "/Library/WebKit");
    EXPECT_EQ(dirs->webKitCacheDirectory(), root + "/Library/Caches/WebKit");
    EXPECT_EQ(dirs->userDefaultsPath(), root + "/Library/Preferences/io.hollin.demo.json");
    // Only these four folders are checked on disk; the Library and WebKit paths are checked as
    // strings only.
    for (const auto& folder : {dirs->documentsDirectory(), dirs->preferencesDirectory(), dirs->cachesDirectory(),
                               dirs->temporaryDirectory()})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(modeOf(dirs->temporaryDirectory()), 0700u);
    // Canonical paths are compared so that tmp cannot be the system temp directory reached through
    // a link.
    EXPECT_NE(fs::canonical(dirs->temporaryDirectory()), fs::canonical(fs::temp_directory_path()));
}

TEST(AppDirs, TheDefaultRootIsUnderTheXdgDataHomeNamedByTheBundleIdentifier)
{
    std::string home = hln::test::makeTempDir();
    // A relative XDG_DATA_HOME is treated like an unset one and falls back to HOME/.local/share.
    // An identifier holding path separators becomes a single name: '../../escape' turns into
    // '..-..-escape', so the root stays under hollin.
    struct Case {
        std::optional<std::string> xdgDataHome;  // nullopt: unset
        const char* identifier;
        std::string expectedRoot;
    } cases[] = {
        {home + "/xdg", "io.hollin.demo", home + "/xdg/hollin/io.hollin.demo"},
        {std::nullopt, "io.hollin.demo", home + "/.local/share/hollin/io.hollin.demo"},
        {"relative/ignored", "io.hollin.demo", home + "/.local/share/hollin/io.hollin.demo"},
        {home + "/xdg", "../../escape", home + "/xdg/hollin/..-..-escape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        hln::test::ScopedEnvironment environment;
        environment.set("HOME", home.c_str());
        // nullptr unsets the variable, so the nullopt case really runs without XDG_DATA_HOME.
        environment.set("XDG_DATA_HOME", c.xdgDataHome ? c.xdgDataHome->c_str() : nullptr);
        auto dirs = AppDirs::create(c.identifier);
        ASSERT_TRUE(dirs);
        EXPECT_EQ(dirs->root(), c.expectedRoot);
        // The default root is created on disk, tmp included, and not only computed.
        EXPECT_TRUE(fs::is_directory(c.expectedRoot + "/tmp"));
    }
}

TEST(AppDirs, AnExistingTmpIsMadePrivateAndALinkedOneIsRefused)
{
    std::string root = hln::test::makeTempDir();
    fs::create_directories(root + "/tmp");
    // fs::perms::all is 0777, so the later 0700 shows that create narrows an existing tmp.
    fs::permissions(root + "/tmp", fs::perms::all);
    ASSERT_TRUE(AppDirs::create("io.hollin.demo", root));
    EXPECT_EQ(modeOf(root + "/tmp"), 0700u);

    std::string linked = hln::test::makeTempDir();
    std::string shared = hln::test::makeTempDir();
    std::ofstream(shared + "/someone-elses.txt") << "keep";
    // Here tmp is a link to another folder. create must fail and log, and the file in the link's
    // target must survive.
    fs::create_directory_symlink(shared, linked + "/tmp");
    plat::LogCapture log;
    EXPECT_FALSE(AppDirs::create("io.hollin.demo", linked));
    EXPECT_TRUE(log.contains("is not a private folder"));
    EXPECT_TRUE(fs::exists(shared + "/someone-elses.txt"));
}

TEST(AppDirs, ClearingTmpDeletesEverythingInsideItAndNothingElse)
{
    std::string root = hln::test::makeTempDir();
    auto dirs = AppDirs::create("io.hollin.demo", root);
    ASSERT_TRUE(dirs);
    std::string tmp = dirs->temporaryDirectory();
    std::string outside = hln::test::makeTempDir();
    std::ofstream(outside + "/kept.txt") << "outside";
    std::ofstream(dirs->documentsDirectory() + "/doc.txt") << "document";
    std::ofstream(tmp + "/a.txt") << "a";
    std::ofstream(tmp + "/.hidden") << "h";
    fs::create_directories(tmp + "/deep/er");
    std::ofstream(tmp + "/deep/er/b.txt") << "b";
    // Clearing removes this link inside tmp but not the folder it points at.
    fs::create_directory_symlink(outside, tmp + "/link");

    // After clearing, tmp still exists, empty and still 0700, and Documents keeps its file.
    EXPECT_TRUE(dirs->clearTemporaryDirectory());
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(modeOf(tmp), 0700u);
    EXPECT_TRUE(fs::exists(outside + "/kept.txt"));
    EXPECT_TRUE(fs::exists(dirs->documentsDirectory() + "/doc.txt"));
}

TEST(AppDirs, SettingTheCurrentContainerPointsTheStandardDefaultsAtIt)
{
    std::string root = hln::test::makeTempDir();
    auto dirs = AppDirs::create("io.hollin.demo", root);
    ASSERT_TRUE(dirs);
    // setCurrent is process-wide: UserDefaults::standard() then writes the container's defaults
    // file, as a separate UserDefaults on the same path shows.
    AppDirs::setCurrent(dirs);
    EXPECT_EQ(AppDirs::current(), dirs);
    EXPECT_EQ(plat::UserDefaults::standard().path(), dirs->userDefaultsPath());
    plat::UserDefaults::standard().set("stored", true);
    EXPECT_TRUE(plat::UserDefaults(dirs->userDefaultsPath()).boolValue("stored"));

    // Resetting to nullptr leaves the standard defaults with an empty path and no stored values,
    // so later tests do not inherit this container.
    AppDirs::setCurrent(nullptr);
    EXPECT_EQ(AppDirs::current(), nullptr);
    EXPECT_EQ(plat::UserDefaults::standard().path(), "");
    EXPECT_FALSE(plat::UserDefaults::standard().object("stored"));
}
