#pragma once
// The device the application believes it runs on. Where a phone would answer, the
// answers are emulated settings (system version "12.0", model "Linux", multitasking
// supported); where Linux has the real fact it is used: the machine identifier comes
// from uname, the locale from the environment, the WebKit version from the web view
// backend (empty without one).
// One process-wide instance; every member is thread-safe. reset() restores the
// defaults (tests).
#include <mutex>
#include <string>
#include <string_view>

namespace plat {

class Device {
public:
    static Device& current();

    std::string systemVersion() const;
    void setSystemVersion(std::string version);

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

private:
    Device();
    std::string read(std::string Device::*field) const;
    void write(std::string Device::*field, std::string value);
    mutable std::mutex m_mutex;
    std::string m_systemVersion;
    std::string m_model;
    std::string m_machine;
    std::string m_localeIdentifier;
    std::string m_webKitVersion;
};

}  // namespace plat
