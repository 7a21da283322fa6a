#pragma once
// The device the application believes it runs on. Where a phone would answer, the
// answers are emulated settings (the platform version kEmulatedPlatformVersion, model
// "Linux", multitasking supported); where Linux has the real fact it is used: the
// machine identifier comes from uname, the running system's version from os-release,
// the locale from the environment, the WebKit version from the web view backend (empty
// without one).
// One process-wide instance; every member is thread-safe. reset() restores the
// defaults (tests).
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class Device {
public:
    // The version of the phone platform the host emulates. Every branch on "the system
    // version" (the status bar's layout, sharing, push, the start-up warning, the user
    // agent's cache key) reads platformVersion(), so none moves with the distribution's
    // numbering.
    static constexpr const char* kEmulatedPlatformVersion = "12.0";
    // The files os-release(5) names, in the order it reads them.
    static constexpr const char* kOsReleasePaths[] = {"/etc/os-release", "/usr/lib/os-release"};

    static Device& current();

    // kEmulatedPlatformVersion unless set (tests).
    std::string platformVersion() const;
    void setPlatformVersion(std::string version);

    // The running system's version, what a page is told: osVersionFromFiles() of
    // kOsReleasePaths, read when the instance is made or reset.
    std::string osVersion() const;
    void setOsVersion(std::string version);

    std::string model() const;
    void setModel(std::string model);

    // The raw hardware model identifier: uname's machine field ("x86_64", "aarch64"),
    // read when the instance is made or reset.
    std::string machine() const;
    void setMachine(std::string machine);

    bool isMultitaskingSupported() const { return true; }

    // Like "en_US": the first of LC_ALL, LC_MESSAGES and LANG that names a locale, read
    // when the instance is made or reset; "en_US" when none does.
    std::string localeIdentifier() const;
    void setLocaleIdentifier(std::string identifier);

    // Posted on the default notification centre after the current locale changed.
    static constexpr const char* kCurrentLocaleDidChangeNotification = "CurrentLocaleDidChangeNotification";
    // Linux changes no locale while a process runs; the headless model simulates a change:
    // sets the identifier, then posts kCurrentLocaleDidChangeNotification.
    void simulateLocaleChange(std::string identifier);

    std::string webKitVersion() const;
    void setWebKitVersion(std::string version);

    void reset();

    // "de_DE.UTF-8@euro" → "de_DE", "pt-br" → "pt_BR"; empty for "", "C" and "POSIX".
    static std::string normaliseLocale(std::string_view posixLocale);
    static std::string localeFromEnvironment();
    // uname's machine field; empty when uname fails.
    static std::string machineFromSystem();
    // The version an os-release text states: its VERSION_ID ("12", "24.04"), else its
    // VERSION ("12 (bookworm)"), else its BUILD_ID ("rolling", where a distribution has no
    // versions); empty when it states none. Lines are KEY=VALUE, the value bare or quoted
    // ("..." with backslash escapes, or '...'); comments, blank lines, malformed lines and values
    // holding control characters are skipped; the last assignment of a key counts.
    static std::string osVersionFromOsRelease(std::string_view text);
    // The version stated by the first of `paths` that is a file that can be read (at most
    // 64 KiB of it; the later ones are not looked at); when it states none, or no path
    // is such a file, the kernel's release (uname's release field); empty when that
    // fails too.
    static std::string osVersionFromFiles(const std::vector<std::string>& paths);

private:
    Device();
    std::string read(std::string Device::*field) const;
    void write(std::string Device::*field, std::string value);
    mutable std::mutex m_mutex;
    std::string m_platformVersion;
    std::string m_osVersion;
    std::string m_model;
    std::string m_machine;
    std::string m_localeIdentifier;
    std::string m_webKitVersion;
};

}  // namespace plat
