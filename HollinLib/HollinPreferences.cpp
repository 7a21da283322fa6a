/*
 * Stores preferences as a vector of lower-cased key and text pairs. Every lookup, write and
 * removal passes the key through plat::lowercase and finds its entry by a linear scan, so names
 * keep their first-seen order and each key appears once. The typed getters read the stored text
 * through boolValue and floatValue, which fall back to NO or 0 rather than fail.
 */
#include "HollinLib/HollinPreferences.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/foundation/Text.h"

namespace {

// Only these three count as blanks: a leading carriage return is not skipped, so "\r1" reads as
// NO.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view skipBlanks(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.substr(i);
}

// Magnitude of a number that a 32-bit float cannot hold: infinity for a large one, zero for
// a tiny one (what the platform's float reader answers; a plain narrowing would be undefined).
float outOfRangeFloat(std::string_view number)
{
    double wide = 0;
    bool tiny;
    // The caller has already stripped the sign. When a double can hold the number, its size
    // decides: "1e40" gives infinity and "1e-50" gives 0.
    if (std::from_chars(number.data(), number.data() + number.size(), wide).ec == std::errc()) {
        tiny = std::fabs(wide) < 1;
    } else {
        // When even a double overflows, the exponent's sign decides: "1e400" is large and "1e-400"
        // is tiny.
        std::size_t exponent = number.find_first_of("eE");
        tiny = exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
    }
    return tiny ? 0.0f : std::numeric_limits<float>::infinity();
}

template <typename Entries>
auto findEntry(Entries& entries, const std::string& lowerKey)
{
    return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == lowerKey; });
}

}  // namespace

bool HollinPreferences::boolValue(std::string_view text)
{
    text = skipBlanks(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    // Zeros are dropped so that "00" ends empty (NO) while "010" is judged by its '1' (YES). "0.5"
    // stops at '.' and reads as NO.
    while (!text.empty() && text.front() == '0')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

double HollinPreferences::floatValue(std::string_view text)
{
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A decimal number starts with a digit or with '.' and a digit; this also keeps out the
    // "inf" and "nan" words that from_chars would take.
    bool startsNumber = !text.empty()
        && (isDigit(text.front()) || (text.size() > 1 && text.front() == '.' && isDigit(text[1])));
    if (!startsNumber)
        return 0;
    float value = 0;
    // The text is parsed as a float, then widened, so "0.1" yields 0.100000001490116…, not the
    // double 0.1. Text after the number, as in "2.5px", is ignored.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // On overflow from_chars leaves value untouched, but end still marks the number's extent, and
    // that extent is handed on.
    if (error == std::errc::result_out_of_range)
        value = outOfRangeFloat(text.substr(0, end - text.data()));
    else if (error != std::errc())
        return 0;
    // The sign goes on last, so "-1e40" reads as negative infinity.
    return static_cast<double>(negative ? -value : value);
}

std::optional<std::string> HollinPreferences::hollinSettingForKey(std::string_view key) const
{
    auto it = findEntry(m_entries, plat::lowercase(key));
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

bool HollinPreferences::hollinBoolSettingForKey(std::string_view key, bool defaultValue) const
{
    auto value = hollinSettingForKey(key);
    return value ? boolValue(*value) : defaultValue;
}

double HollinPreferences::hollinFloatSettingForKey(std::string_view key, double defaultValue) const
{
    auto value = hollinSettingForKey(key);
    return value ? floatValue(*value) : defaultValue;
}

HollinPreferences HollinPreferences::fromSettings(const HLNValue& settings)
{
    HollinPreferences preferences;
    if (!settings.is_object())
        return preferences;
    // Two keys that differ only in case collapse into one entry, holding the value met later in
    // iteration.
    for (const auto& [key, value] : settings.items()) {
        if (value.is_string())
            preferences.setHollinSetting(value.get<std::string>(), key);
    }
    return preferences;
}

void HollinPreferences::setHollinSetting(std::string value, std::string_view key)
{
    std::string lowerKey = plat::lowercase(key);
    auto it = findEntry(m_entries, lowerKey);
    // A replaced entry keeps its original position.
    if (it != m_entries.end())
        it->second = std::move(value);
    else
        m_entries.emplace_back(std::move(lowerKey), std::move(value));
}

void HollinPreferences::removeHollinSetting(std::string_view key)
{
    auto it = findEntry(m_entries, plat::lowercase(key));
    if (it != m_entries.end())
        m_entries.erase(it);
}
