#pragma once
// Small text helpers shared by every layer. Everything here is locale-independent:
// GTK sets the process locale, and numbers in log lines and preferences must not
// follow it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// ASCII lower-casing: one rule for preference keys, service names and timer names.
std::string lowercase(std::string_view text);
// ASCII upper-casing (asset URLs' extensions).
std::string uppercase(std::string_view text);

// Number of UTF-16 code units needed for UTF-8 text (invalid bytes count as one unit each).
std::size_t utf16Length(std::string_view utf8);

// The text with every control character written as an escape, so that it stays on one
// line and sends nothing to a terminal: "\n", "\r", "\t", other C0 controls and DEL as
// "\xHH", C1 controls and the line and paragraph separators U+2028/U+2029 as "\uHHHH".
// Everything else, invalid UTF-8 included, is kept as it is.
std::string escapeControlCharacters(std::string_view text);

// JSON text in which every \u escape of a lone UTF-16 surrogate (legal in JavaScript,
// refused by JSON readers) is replaced by \ufffd, so the text reads with U+FFFD in its
// place; none when the text has no such escape (the common case: nothing is copied).
// Only escapes are looked at: JSON text has no raw surrogates.
std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view json);

// printf-style formatting in the C locale ("%f" always prints six digits after a '.').
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%f" of a double in the C locale.
std::string formatDouble(double value);

// Parses a leading decimal number the way the platform's string-to-number readers do:
// leading white space is skipped, then the longest numeric prefix is read; no prefix
// gives nullopt. Never throws, never depends on the locale.
std::optional<double> parseLeadingDouble(std::string_view text);
std::optional<long long> parseLeadingInteger(std::string_view text);

// Compares dotted version texts numerically part by part ("12.10" > "12.9");
// missing parts count as 0. Returns -1, 0 or 1.
int compareVersions(std::string_view a, std::string_view b);

// Search folding, one rule for every "contains" and "like" of the contacts and their
// screens: case folded (g_utf8_casefold) and, with `diacritics` true, marks dropped too
// (NFD, then every non-spacing mark removed), so "Émile" and "emile" fold alike. ASCII
// text folds without going through GLib. Invalid UTF-8 folds as its bytes, lower-cased.
std::string foldForSearch(std::string_view text, bool diacritics);
// Whether `text` contains `part`, both folded as above; an empty part is in every text.
bool containsFolded(std::string_view text, std::string_view part, bool diacritics);
// Whether the whole of `text` matches `pattern`, ignoring case: "*" is any run of
// characters, "?" one character, nothing else is special. Iterative (the pattern may come
// from a page and be long), linear in practice.
bool matchesWildcard(std::string_view text, std::string_view pattern);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace plat
