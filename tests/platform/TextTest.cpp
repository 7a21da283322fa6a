/*
 * Tests the text helpers: ASCII-only lowercasing, the UTF-16 length of UTF-8 bytes, number
 * formatting and parsing that must not follow the process locale, version comparison, escaping of
 * control characters, repair of lone surrogate escapes in JSON text, and the folding behind search
 * and wildcard matching. Each test stands alone. Only the locale test changes process state, and
 * it restores that state before it ends.
 */
#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Text.h"

TEST(Text, LowercaseIsAsciiOnly)
{
    EXPECT_EQ(plat::lowercase("HollinWebViewEngine"), "hollinwebviewengine");
    // Only the ASCII "B" is lowered; the two bytes before it must come through untouched.
    EXPECT_EQ(plat::lowercase("ÄB"), "\xC3\x84" "b");
}

TEST(Text, Utf16LengthCountsSurrogatePairsAndInvalidBytes)
{
    struct Case {
        std::string text;
        size_t units;
    } cases[] = {
        {"", 0}, {"abc", 3}, {"\xC3\xA9", 1}, {"\xE2\x80\xA8", 1}, {"\xF0\x9F\x98\x80", 2}, {"\xFF" "a", 2}, {"\xE2\x80", 2},
        // Runs of ASCII around and across eight-byte steps.
        {"abcdefgh", 8}, {"abcdefghi", 9}, {"abcdefg\xC3\xA9hijklmnop", 17}, {"abcdefgh\xF0\x9F\x98\x80ijklmnopq\xFF", 20},
    };
    // Worked row: "abcdefgh" counts 8, the four-byte sequence counts 2 as a surrogate pair, the
    // nine letters count 9, and the trailing invalid byte counts 1, giving 20.
    for (const auto& c : cases)
        EXPECT_EQ(plat::utf16Length(c.text), c.units) << c.text;
}

TEST(Text, NumbersIgnoreTheProcessLocale)
{
    // A comma-decimal locale must not change formatting or parsing, where one exists here.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // setlocale with nullptr returns a pointer that the next setlocale call may overwrite, so the
    // name is copied before switching.
    std::string saved = previous ? previous : "C";
    bool haveCommaLocale = false;
    // The first name this system accepts is kept. If none is accepted the process stays in its
    // current locale and the checks still run.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            haveCommaLocale = true;
            break;
        }
    }
    EXPECT_EQ(plat::formatDouble(12.5), "12.500000");
    EXPECT_EQ(plat::formatC("[%s] %f ms", "x", 0.25), "[x] 0.250000 ms");
    EXPECT_EQ(plat::parseLeadingDouble("  3.75abc"), 3.75);
    // The locale is restored before the log line. Only EXPECT macros run between the switch and
    // here, and they do not return early, so later tests see the saved locale.
    std::setlocale(LC_ALL, saved.c_str());
    if (!haveCommaLocale)
        GTEST_LOG_(INFO) << "no comma-decimal locale on this machine; checked in the C locale only";
}

TEST(Text, LeadingNumberParsing)
{
    EXPECT_EQ(plat::parseLeadingDouble("-0.5"), -0.5);
    EXPECT_EQ(plat::parseLeadingDouble("+2e3x"), 2000.0);
    EXPECT_EQ(plat::parseLeadingDouble("abc"), std::nullopt);
    EXPECT_EQ(plat::parseLeadingDouble(""), std::nullopt);
    // An out-of-range double comes back as infinity, while the integer rows below clamp
    // out-of-range text to LLONG_MAX or LLONG_MIN.
    EXPECT_TRUE(std::isinf(*plat::parseLeadingDouble("1e999")));
    EXPECT_EQ(plat::parseLeadingInteger(" 42px"), 42);
    EXPECT_EQ(plat::parseLeadingInteger("-7"), -7);
    EXPECT_EQ(plat::parseLeadingInteger("99999999999999999999"), LLONG_MAX);
    EXPECT_EQ(plat::parseLeadingInteger("-9223372036854775808"), LLONG_MIN);
    EXPECT_EQ(plat::parseLeadingInteger("x1"), std::nullopt);
}

TEST(Text, VersionComparison)
{
    // Parts compare as numbers, not text, so 10 > 9 gives 1. A trailing zero part changes nothing,
    // so "12.0" equals "12".
    EXPECT_EQ(plat::compareVersions("12.10", "12.9"), 1);
    EXPECT_EQ(plat::compareVersions("12.0", "12"), 0);
    EXPECT_EQ(plat::compareVersions("9.3.5", "10.0"), -1);
}

TEST(Text, ControlCharactersAreEscaped)
{
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        { "plain caf\xC3\xA9 \\n stays", "plain caf\xC3\xA9 \\n stays" },
        { "a\nb\rc\td", "a\\nb\\rc\\td" },
        { std::string("\x1b[31m\0\x7f", 7), "\\x1b[31m\\x00\\x7f" },
        { "\xC2\x85\xC2\x9B\xC2\xA0", "\\u0085\\u009b\xC2\xA0" },  // NEL and CSI; no-break space stays
        { "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA7", "\\u2028\\u2029\xE2\x80\xA7" },
        { "\xFF\xC2", "\xFF\xC2" },  // invalid bytes are left alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::escapeControlCharacters(c.text), c.escaped) << c.text;
}

TEST(Text, LoneSurrogateEscapesAreReplaced)
{
    struct Case {
        const char* json;
        std::optional<std::string> repaired;
    };
    const Case cases[] = {
        { R"(["plain", "\u00e9\n"])", std::nullopt },
        { R"(["\ud83d\ude00"])", std::nullopt },  // a pair stays
        { R"(["\\ud800"])", std::nullopt },       // an escaped backslash, then text
        { R"(["a\ud800b"])", R"(["a\ufffdb"])" },
        { R"(["\uDC00\uD800"])", R"(["\ufffd\ufffd"])" },
        { R"(["\ud800\ud800\udc00"])", R"(["\ufffd\ud800\udc00"])" },
        { R"(["\ud800)", R"(["\ufffd)" },
        { R"(["\ud80"])", std::nullopt },  // not an escape; the reader refuses it
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::replaceLoneSurrogateEscapes(c.json), c.repaired) << c.json;
}

namespace {

TEST(TextSearchFoldingTest, FoldsCaseAndMarksAndMatchesWildcards)
{
    // With the flag true, marks are stripped as well as case folded. With false only case folds,
    // so "DERIC" is not found in the accented name.
    EXPECT_EQ(plat::foldForSearch("ÉMILE Zola", true), "emile zola");
    EXPECT_EQ(plat::foldForSearch("ÉMILE", false), "émile");
    EXPECT_TRUE(plat::containsFolded("Frédéric Chopin", "DERIC", true));
    EXPECT_FALSE(plat::containsFolded("Frédéric Chopin", "DERIC", false));
    // ASCII on both sides is compared in place, with the same outcome.
    EXPECT_TRUE(plat::containsFolded("+1 555 Main ST", "main st", true));
    EXPECT_TRUE(plat::containsFolded("abc", "", true));
    EXPECT_FALSE(plat::containsFolded("abc", "abcd", true));
    // '[' and '{' differ only by 0x20, the bit that separates ASCII upper and lower case, so a
    // fold that flips that bit on any character would wrongly equate them.
    EXPECT_FALSE(plat::containsFolded("a[c", "A{C", true));  // only letters fold
    EXPECT_TRUE(plat::containsFolded("Zoe", "ZOÉ", true));   // a part with a mark takes the folding road
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // The pattern must cover the whole text and ignores case. '*' takes any run, including none;
    // '?' takes exactly one character, even a multi-byte one; '.' is literal.
    const Case cases[] = {
        {"work", "WORK", true}, {"work fax", "work", false}, {"work fax", "w*", true}, {"home", "h?me", true},
        {"home", "h?e", false}, {"émile", "?mile", true}, {"a.b", "a.b", true}, {"axb", "a.b", false},
        {"", "*", true},        {"abc", "*c*", true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.text) + " ~ " + item.pattern);
        EXPECT_EQ(plat::matchesWildcard(item.text, item.pattern), item.matches);
    }
}

}  // namespace
