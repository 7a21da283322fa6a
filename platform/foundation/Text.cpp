/*
 * Holds byte-level and UTF-8 helpers that are independent of the process locale. Case shifting,
 * the wildcard matcher and the "contains" test all rely on foldForSearch, so that search folding
 * and matching follow one rule. The numeric parsers strip the sign themselves and hand only the
 * magnitude to std::from_chars. formatC installs a per-thread C locale for the length of one call.
 */
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <vector>

#include <glib.h>

#include "platform/foundation/GUniquePtr.h"

namespace plat {

namespace {

// ASCII letters from one case to the other; every other byte stays.
std::string shiftCase(std::string_view text, char from, char to)
{
    std::string out(text);
    for (char& c : out) {
        // Only the 26 letters from `from` on are shifted. Bytes of 0x80 and above, and every
        // non-letter, fall outside the range.
        if (c >= from && c <= from + 25)
            c = static_cast<char>(c - from + to);
    }
    return out;
}

}  // namespace

std::string lowercase(std::string_view text) { return shiftCase(text, 'A', 'a'); }

std::string uppercase(std::string_view text) { return shiftCase(text, 'a', 'A'); }

std::size_t utf16Length(std::string_view utf8)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Eight ASCII bytes at a time (a long text is mostly ASCII, base64 wholly).
        std::uint64_t word;
        // The mask tests the high bit of each of the eight bytes, and memcpy avoids a misaligned
        // load. When all eight are ASCII, they count as eight units.
        if (i + 8 <= utf8.size() && (std::memcpy(&word, utf8.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
            units += 8;
            i += 8;
            continue;
        }
        auto lead = static_cast<unsigned char>(utf8[i]);
        // Picks the sequence length from the lead byte's high bits: 110 gives 2, 1110 gives 3,
        // 11110 gives 4. A continuation byte or a byte of 0xF8 or above gives 0.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        // A bad lead byte, a truncated sequence or a broken continuation counts as one unit and
        // advances one byte, so the next bytes are read afresh.
        if (!valid) {
            ++units;
            ++i;
            continue;
        }
        // Only four-byte sequences lie outside the BMP and need a surrogate pair. "é" (2 bytes)
        // counts 1, and a 4-byte emoji counts 2.
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

namespace {
// Length of the escape-worthy character at text[i], 0 when there is none.
std::size_t controlCharacterLength(std::string_view text, std::size_t i)
{
    // Reads past the end as 0, so a sequence cut off at the end of the text never matches.
    auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    const unsigned lead = byte(0);
    if (lead < 0x20 || lead == 0x7F)
        return 1;
    if (lead == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return 2;  // U+0080..U+009F
    if (lead == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9))
        return 3;  // U+2028, U+2029
    return 0;
}
}  // namespace

std::string escapeControlCharacters(std::string_view text)
{
    std::size_t i = 0;
    // When nothing needs escaping, the text is returned as a plain copy.
    while (i < text.size() && controlCharacterLength(text, i) == 0)
        ++i;
    if (i == text.size())
        return std::string(text);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped(text.substr(0, i));
    // The 16 spare bytes make room for a few escapes before the string grows.
    escaped.reserve(text.size() + 16);
    while (i < text.size()) {
        const std::size_t length = controlCharacterLength(text, i);
        if (length == 0) {
            escaped.push_back(text[i++]);
            continue;
        }
        const unsigned lead = static_cast<unsigned char>(text[i]);
        if (length == 1) {
            switch (lead) {
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            default:
                escaped += "\\x";
                escaped.push_back(kHex[lead >> 4]);
                escaped.push_back(kHex[lead & 0xF]);
            }
        } else {
            // For C2 80 to C2 9F the second byte equals the code point, so C2 85 gives U+0085. For
            // E2 80 A8 the result is 0x2000 + 0x28, which is U+2028.
            const unsigned codePoint = length == 2 ? static_cast<unsigned char>(text[i + 1])
                                                   : 0x2000u + (static_cast<unsigned char>(text[i + 2]) - 0x80u);
            escaped += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                escaped.push_back(kHex[(codePoint >> shift) & 0xF]);
        }
        i += length;
    }
    return escaped;
}

namespace {
// The UTF-16 unit of the \uXXXX escape at json[i] (the backslash), or -1.
long escapedUnitAt(std::string_view json, std::size_t i)
{
    // Needs the backslash, a "u" and four hex digits inside the text; otherwise it answers -1.
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char c = json[k];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}
}  // namespace

std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view json)
{
    std::optional<std::string> repaired;
    std::size_t copiedUpTo = 0;
    for (std::size_t i = json.find('\\'); i != std::string_view::npos; i = json.find('\\', i)) {
        const long unit = escapedUnitAt(json, i);
        if (unit < 0) {
            i += 2;  // any other escape, "\\" included
            continue;
        }
        if (unit < 0xD800 || unit > 0xDFFF) {
            i += 6;
            continue;
        }
        // A high surrogate followed at once by an escaped low surrogate is a valid pair and is
        // kept. Any other surrogate escape, including a low one on its own, falls through and is
        // replaced.
        if (unit <= 0xDBFF) {
            const long next = escapedUnitAt(json, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 12;  // a pair
                continue;
            }
        }
        // The copy is made only at the first lone surrogate. Until then nothing is allocated, and
        // the function answers none.
        if (!repaired)
            repaired.emplace().reserve(json.size());
        // copiedUpTo marks the end of the input already copied, so each unchanged run is appended
        // once.
        repaired->append(json.substr(copiedUpTo, i - copiedUpTo));
        repaired->append("\\ufffd");
        i += 6;
        copiedUpTo = i;
    }
    if (repaired)
        repaired->append(json.substr(copiedUpTo));
    return repaired;
}

namespace {
// A C-locale scope for the calling thread; cheap after the first use.
class CLocaleScope {
public:
    CLocaleScope()
    {
        // The C locale is created once per process as a function-local static. uselocale switches
        // only the calling thread, and the destructor restores that thread's previous locale.
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        m_previous = uselocale(cLocale);
    }
    ~CLocaleScope() { uselocale(m_previous); }

private:
    locale_t m_previous;
};
}  // namespace

std::string formatC(const char* format, ...)
{
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up `args`, so the copy is kept for a second pass when the text is
    // longer than the buffer.
    va_copy(copy, args);
    char small[256];
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    // A formatting error gives an empty string.
    if (needed < 0) {
        va_end(copy);
        return out;
    }
    // needed excludes the terminating NUL, so up to 255 characters fit the stack buffer.
    if (static_cast<std::size_t>(needed) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(needed));
    } else {
        std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        out.assign(buffer.data(), static_cast<std::size_t>(needed));
    }
    va_end(copy);
    return out;
}

std::string formatDouble(double value) { return formatC("%f", value); }

namespace {
std::string_view skipSpace(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return text.substr(i);
}
}  // namespace

std::optional<double> parseLeadingDouble(std::string_view text)
{
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double value = 0;
    // The sign has already been taken off, and the general format reads decimal forms only, not
    // hex floats.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (end == text.data())
        return std::nullopt;
    // The direction of the overflow is guessed from the exponent's sign: "1e-400" gives 0.0 and
    // "1e400" gives infinity. The sign is applied afterwards, so "-1e400" gives minus infinity.
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow; answer infinity like strtod does.
        bool tiny = false;
        for (const char* p = text.data(); p < end; ++p) {
            if (*p == 'e' || *p == 'E') {
                tiny = p + 1 < end && p[1] == '-';
                break;
            }
        }
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

std::optional<long long> parseLeadingInteger(std::string_view text)
{
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (end == text.data())
        return std::nullopt;
    constexpr unsigned long long maxPositive = static_cast<unsigned long long>(LLONG_MAX);
    // Out-of-range values clamp to the limits. A negative number may reach LLONG_MAX + 1 in
    // magnitude.
    if (ec == std::errc::result_out_of_range || magnitude > maxPositive + (negative ? 1 : 0))
        return negative ? LLONG_MIN : LLONG_MAX;
    if (negative)
        return magnitude == maxPositive + 1 ? LLONG_MIN : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

int compareVersions(std::string_view a, std::string_view b)
{
    auto next = [](std::string_view& text) -> unsigned long long {
        std::size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
        unsigned long long value = 0;
        // A part that is not a number leaves value at 0, and "12a" reads as 12.
        std::from_chars(part.data(), part.data() + part.size(), value);
        return value;
    };
    // The loop runs until both texts are used up, so missing parts compare as 0: "1.0" equals "1".
    // For "12.10" against "12.9", the 12s tie and then 10 > 9 gives 1.
    while (!a.empty() || !b.empty()) {
        unsigned long long x = next(a);
        unsigned long long y = next(b);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::string foldForSearch(std::string_view text, bool diacritics)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII text, and text that is not valid UTF-8, is lower-cased byte by byte.
    if (ascii || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return lowercase(text);
    std::string source(text);
    if (diacritics) {
        // NFD splits "É" into "E" plus a combining acute accent, and the accent is then dropped as
        // a non-spacing mark. If normalization fails, the text is case-folded with its marks.
        GUniquePtr<char> decomposed(g_utf8_normalize(source.data(), static_cast<gssize>(source.size()), G_NORMALIZE_NFD));
        if (decomposed) {
            source.clear();
            for (const gchar* p = decomposed.get(); *p; p = g_utf8_next_char(p)) {
                const gunichar c = g_utf8_get_char(p);
                if (g_unichar_type(c) != G_UNICODE_NON_SPACING_MARK)
                    source.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
            }
        }
    }
    GUniquePtr<char> folded(g_utf8_casefold(source.data(), static_cast<gssize>(source.size())));
    // If GLib's case folding fails, ASCII lower-casing is used instead.
    return folded ? std::string(folded.get()) : lowercase(source);
}

bool containsFolded(std::string_view text, std::string_view part, bool diacritics)
{
    auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (ascii(text) && ascii(part)) {
        // Both fold to their lower case: compared in place, nothing allocated.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return std::search(text.begin(), text.end(), part.begin(), part.end(),
                           [&](char a, char b) { return lower(a) == lower(b); })
            != text.end();
    }
    // Otherwise both sides are fully folded and searched as bytes.
    return foldForSearch(text, diacritics).find(foldForSearch(part, diacritics)) != std::string::npos;
}

namespace {

// Code points of UTF-8 text; an invalid byte stands for itself.
std::u32string codePoints(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // GLib answers -1 or -2 for an invalid or partial sequence. That single byte is then kept
        // as its own value and the scan moves on by one.
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out.push_back(static_cast<unsigned char>(*p));
            ++p;
        } else {
            out.push_back(c);
            p = g_utf8_next_char(p);
        }
    }
    return out;
}

}  // namespace

bool matchesWildcard(std::string_view textIn, std::string_view patternIn)
{
    // Both sides are case-folded and turned into code points, so "?" stands for one whole
    // character rather than one byte.
    const std::u32string text = codePoints(foldForSearch(textIn, false));
    const std::u32string pattern = codePoints(foldForSearch(patternIn, false));
    // Greedy with one remembered star: on a mismatch, the last star takes one more character.
    std::size_t t = 0, p = 0;
    std::size_t star = std::u32string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            // A star at first matches nothing; star and resume remember where to retry.
            star = p++;
            resume = t;
        } else if (star != std::u32string::npos) {
            // On a mismatch the last star swallows one more text character. For "*b" against
            // "aab", the star grows to "a", then "aa", and "b" then matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars can match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

// substr stops at the end of text, so a prefix longer than the text compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size check comes first, because the subtraction would wrap for a suffix longer than the
    // text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace plat
