#pragma once
// The preference dictionary read from config.xml's <preference> elements: lower-cased
// preference name → value text, kept in the order the names first appeared, with the
// case-insensitive lookups the host and the engines use.
//
// Ownership: the host view controller holds it through a std::shared_ptr and shares that
// pointer (never a copy) with the command delegate and every plugin.
// Threads: written on the main thread only, and only before any plugin exists (the parse
// of config.xml and the host's own write-back). Later writes are forbidden; that is what
// makes the lock-free reads from background threads afterwards safe.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HollinLib/HLNValue.h"

class HollinPreferences {
public:
    using Entry = std::pair<std::string, std::string>;

    // The dictionary behind a settings value as the command delegate hands it out (an
    // object of lower-cased names and texts); entries that are not texts are skipped.
    static HollinPreferences fromSettings(const HLNValue& settings);

    // The value stored under the lower-cased key, or none.
    std::optional<std::string> hollinSettingForKey(std::string_view key) const;
    // The value's boolean reading (boolValue) when present, else the default.
    bool hollinBoolSettingForKey(std::string_view key, bool defaultValue) const;
    // The value's float reading (floatValue) when present, else the default.
    double hollinFloatSettingForKey(std::string_view key, double defaultValue) const;
    // Stores the value under the lower-cased key (replacing, in place, an earlier value).
    void setHollinSetting(std::string value, std::string_view key);
    // Removes the value stored under the lower-cased key, if any.
    void removeHollinSetting(std::string_view key);

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const std::vector<Entry>& entries() const { return m_entries; }

    // Boolean reading of a text: leading blanks (space, tab, newline), one optional '+' or
    // '-' and leading '0's are skipped; YES when the next character is Y, y, T, t or a
    // digit 1 to 9, else NO. So "true", "YES", "1" and "-1" are YES; "false", "no", "0",
    // "00", "0.5" and "" are NO.
    static bool boolValue(std::string_view text);
    // Float reading of a text: leading blanks and an optional sign, then the leading decimal
    // number (an exponent is accepted, hexadecimal is not) read as a 32-bit float and widened;
    // 0 when there is none. Independent of the process locale.
    static double floatValue(std::string_view text);

private:
    std::vector<Entry> m_entries;
};
