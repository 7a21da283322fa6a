/*
 * Holds the process's device description behind one mutex. Each getter and setter goes through
 * read or write with a pointer to the member. reset refills the fields from the environment, uname
 * and the os-release files, running those probes before the lock is taken so that file reads never
 * block readers. simulateLocaleChange stores the locale and then posts the change notification.
 * The shared instance is never destroyed and is enrolled for service reset, which runs the probes
 * again.
 */
#include "platform/foundation/Device.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Service.h"
#include "platform/foundation/Text.h"

namespace plat {

namespace {
constexpr const char* kDefaultModel = "Linux";
constexpr const char* kDefaultLocale = "en_US";
// Only the first 64 KiB of an os-release file are parsed.
constexpr std::size_t kMostOsReleaseBytes = 64 * 1024;

// One os-release value as written after "=": bare, "double-quoted" (backslash escapes
// the next character) or 'single-quoted'. None when malformed or holding a control character.
std::optional<std::string> osReleaseValue(std::string_view written)
{
    std::string value;
    // Text after the closing quote may only be blanks: a value followed by a comment ("1.2" # x)
    // is refused.
    if (!written.empty() && (written.front() == '"' || written.front() == '\'')) {
        const char quote = written.front();
        std::size_t at = 1;
        for (; at < written.size() && written[at] != quote; ++at) {
            // Escapes apply only inside double quotes. A backslash right before the final quote
            // escapes it, so the value has no closing quote and is refused.
            if (quote == '"' && written[at] == '\\' && at + 1 < written.size())
                ++at;
            value += written[at];
        }
        if (at >= written.size() || written.find_first_not_of(" \t", at + 1) != std::string_view::npos)
            return std::nullopt;
    } else {
        // Bare values lose trailing blanks but keep leading ones. An all-blank value gives npos,
        // and npos + 1 wraps to 0, so the result is empty.
        value = std::string(written.substr(0, written.find_last_not_of(" \t") + 1));
    }
    // A tab counts as a control character, so a value holding one is refused whether quoted or
    // bare.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    }
    return value;
}
}  // namespace

namespace {
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kFoundation + 50, "Device", [] { Device::current().reset(); });
}

Device& Device::current()
{
    static auto* device = new Device();
    return *device;
}

Device::Device() { reset(); }

void Device::reset()
{
    // Probed before locking so a slow file or uname call does not hold the mutex.
    std::string locale = localeFromEnvironment();
    std::string machine = machineFromSystem();
    std::string osVersion = osVersionFromFiles({std::begin(kOsReleasePaths), std::end(kOsReleasePaths)});
    std::lock_guard lock(m_mutex);
    m_platformVersion = kEmulatedPlatformVersion;
    m_osVersion = std::move(osVersion);
    m_model = kDefaultModel;
    m_machine = std::move(machine);
    m_localeIdentifier = locale.empty() ? kDefaultLocale : locale;
    // Nothing probes the WebKit version; it stays empty until setWebKitVersion.
    m_webKitVersion.clear();
}

// Returns a copy made under the lock, so a caller never sees a half-written string.
std::string Device::read(std::string Device::*field) const
{
    std::lock_guard lock(m_mutex);
    return this->*field;
}

void Device::write(std::string Device::*field, std::string value)
{
    std::lock_guard lock(m_mutex);
    this->*field = std::move(value);
}

std::string Device::platformVersion() const { return read(&Device::m_platformVersion); }
void Device::setPlatformVersion(std::string version) { write(&Device::m_platformVersion, std::move(version)); }
std::string Device::osVersion() const { return read(&Device::m_osVersion); }
void Device::setOsVersion(std::string version) { write(&Device::m_osVersion, std::move(version)); }
std::string Device::model() const { return read(&Device::m_model); }
void Device::setModel(std::string model) { write(&Device::m_model, std::move(model)); }
std::string Device::machine() const { return read(&Device::m_machine); }
void Device::setMachine(std::string machine) { write(&Device::m_machine, std::move(machine)); }
std::string Device::localeIdentifier() const { return read(&Device::m_localeIdentifier); }
void Device::setLocaleIdentifier(std::string identifier) { write(&Device::m_localeIdentifier, std::move(identifier)); }
void Device::simulateLocaleChange(std::string identifier)
{
    setLocaleIdentifier(std::move(identifier));
    // Posted after the setter has released the lock, so observers reading localeIdentifier see the
    // new value.
    NotificationCenter::defaultCenter().post(kCurrentLocaleDidChangeNotification);
}

std::string Device::webKitVersion() const { return read(&Device::m_webKitVersion); }
void Device::setWebKitVersion(std::string version) { write(&Device::m_webKitVersion, std::move(version)); }

std::string Device::normaliseLocale(std::string_view posixLocale)
{
    // Examples: "en_US.UTF-8" → "en_US", "sr_RS@latin" → "sr_RS", "pt-br" → "pt_BR", "de" → "de",
    // "C.UTF-8" → "".
    std::string_view name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    auto separator = name.find_first_of("_-");
    std::string result = lowercase(name.substr(0, separator));
    if (separator == std::string_view::npos)
        return result;
    result += '_';
    // Every later '-' becomes '_' and letters are uppercased, so "zh-hant-tw" gives "zh_HANT_TW".
    for (char c : name.substr(separator + 1))
        result += c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return result;
}

std::string Device::localeFromEnvironment()
{
    // The first variable that is set decides, as in setlocale(LC_MESSAGES, "").
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return normaliseLocale(value);
    }
    return {};
}

std::string Device::machineFromSystem()
{
    // On failure the machine name is empty.
    struct utsname names {};
    if (uname(&names) != 0)
        return {};
    return names.machine;
}

std::string Device::osVersionFromOsRelease(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> values;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // find_first_not_of gives npos on an all-blank line; min turns that into the whole length,
        // leaving the line empty.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        const std::size_t equals = line.find('=');
        // Comments, lines without '=' and lines with an empty key are skipped. Keys are not
        // trimmed, so "KEY =1" stores "KEY ", which none of the looked-up keys match.
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos || equals == 0)
            continue;
        if (auto value = osReleaseValue(line.substr(equals + 1)))
            values[std::string(line.substr(0, equals))] = std::move(*value);
    }
    // The first key in this order with a non-empty value wins. Example: VERSION_ID="" and
    // VERSION="22.04 LTS" give "22.04 LTS".
    for (const char* key : {"VERSION_ID", "VERSION", "BUILD_ID"}) {
        if (auto found = values.find(key); found != values.end() && !found->second.empty())
            return found->second;
    }
    return {};
}

std::string Device::osVersionFromFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        std::error_code error;
        // is_regular_file follows links. A missing path, an error or a path that is not a file
        // moves on to the next path, as does a file that cannot be opened.
        if (!std::filesystem::is_regular_file(path, error))
            continue;
        std::ifstream file(path, std::ios::binary);
        if (!file)
            continue;
        std::string text(kMostOsReleaseBytes, '\0');
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        // gcount trims the buffer to the bytes actually read, so a short file leaves no trailing
        // NULs.
        text.resize(static_cast<std::size_t>(file.gcount()));
        if (std::string version = osVersionFromOsRelease(text); !version.empty())
            return version;
        break;  // the first file that exists is the system's, even when it states no version
    }
    // The kernel release from uname is used when no file qualifies or the first file states no
    // version; if uname fails too, the result is empty.
    struct utsname names {};
    if (uname(&names) != 0)
        return {};
    return names.release;
}

}  // namespace plat
