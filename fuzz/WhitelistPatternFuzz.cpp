// Fuzzes the allow-lists. The first line of the input is an entry, the rest a subject.
// For any input: nothing crashes or throws; a list built from the entry decides the
// subject read as a URL; and, read as a path pattern and as a host pattern, the entry's
// compiled form agrees with PCRE (GRegex) running the same expression source on the
// subject (short inputs only, and only where PCRE does not give up backtracking). A
// disagreement traps.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glib.h>

#include "HollinLib/HLNWhitelist.h"
#include "HollinLib/HLNWhitelistPattern.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"

namespace {

// Whole-text match of an expression source, "." taking any byte and "$" only the very end;
// none when PCRE gives up (its backtracking limit).
std::optional<bool> pcreMatches(const std::string& source, const std::string& text, bool caseless)
{
    auto flags = static_cast<GRegexCompileFlags>(G_REGEX_ANCHORED | G_REGEX_DOTALL | G_REGEX_DOLLAR_ENDONLY | G_REGEX_RAW
                                                 | (caseless ? G_REGEX_CASELESS : 0));
    GRegex* regex = g_regex_new(source.c_str(), flags, static_cast<GRegexMatchFlags>(0), nullptr);
    if (!regex)
        __builtin_trap();  // the compiled form is not a valid expression
    GError* error = nullptr;
    bool matched = g_regex_match_full(regex, text.c_str(), static_cast<gssize>(text.size()), 0,
                                      static_cast<GRegexMatchFlags>(0), nullptr, &error);
    g_regex_unref(regex);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return matched;
}

bool hasDotDotSegment(const std::string& path)
{
    return path == ".." || path.find("/../") != std::string::npos || path.ends_with("/..") || path.starts_with("../");
}

void checkPath(const std::string& entry, std::string_view subject)
{
    HLNWhitelistPattern pattern(std::nullopt, std::nullopt, std::nullopt, entry);
    std::optional<std::string> source = pattern.path();
    std::optional<plat::Url> url = plat::Url::parse(
        "http://h/" + plat::Url::percentEncode(subject, plat::Url::CharacterSet::PathAllowed));
    if (!source || !url)
        return;
    std::optional<std::string> path = url->decodedPath();
    if (!path || hasDotDotSegment(*path))
        return;
    std::optional<bool> expected = pcreMatches(*source, *path, false);
    if (expected && pattern.matches(*url) != *expected)
        __builtin_trap();
}

void checkHost(const std::string& entry, std::string_view subject)
{
    HLNWhitelistPattern pattern(std::nullopt, entry, std::nullopt, std::nullopt);
    std::optional<std::string> source = pattern.host();
    // A host spelled from few letters, so that it meets the entry's often.
    constexpr std::string_view kAlphabet = "abAB01.-";
    std::string host;
    for (char c : subject)
        host += kAlphabet[static_cast<unsigned char>(c) % kAlphabet.size()];
    std::optional<plat::Url> url = plat::Url::parse("http://" + host + "/");
    if (!source || !url || url->host().empty())
        return;
    std::optional<bool> expected = pcreMatches(*source, url->host(), true);
    if (expected && pattern.matches(*url) != *expected)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    plat::LogCapture quiet;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    std::string entry(input.substr(0, newline));
    std::string_view subject = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    HLNWhitelist list({entry});
    if (std::optional<plat::Url> url = plat::Url::parse(subject))
        list.URLIsAllowed(*url);

    if (entry.size() <= 64 && subject.size() <= 256 && entry.find('\0') == std::string::npos) {
        checkPath(entry, subject);
        checkHost(entry, subject);
    }
    return 0;
}
