/*
 * Checks the static readers HollinPreferences::boolValue and floatValue against fixed tables, and
 * repeats the float table under a comma-decimal C locale to show the reading does not follow it.
 * The last test sets settings with mixed-case keys and checks they are stored lower-cased.
 * Lookups, replacement and removal therefore ignore letter case, and the typed getters fall back
 * to the given default for a missing key.
 */
#include "HollinLib/HollinPreferences.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <locale.h>

#include <gtest/gtest.h>

namespace {

struct BoolCase {
    const char* text;
    bool expected;
};

// Exact readings row by row, including edge texts such as "-007", "0y" and "Tx" (true) against
// "00", "0.5", "0x1" and "+-1" (false). A parser change shows up as a named failing row.
const BoolCase kBoolCases[] = {
    {"true", true},   {"YES", true},     {"yes", true},  {"1", true},    {"-1", true},  {"+7", true},
    {" \t\n1", true}, {"-007", true},    {"0y", true},   {"Tx", true},   {"false", false}, {"no", false},
    {"0", false},     {"", false},       {"00", false},  {"0.5", false}, {"0x1", false}, {"abc", false},
    {"+-1", false},   {"   ", false},
};

TEST(HollinPreferencesTest, BoolReading)
{
    for (const auto& c : kBoolCases)
        EXPECT_EQ(HollinPreferences::boolValue(c.text), c.expected) << '"' << c.text << '"';
}

struct FloatCase {
    const char* text;
    double expected;
};

// The longest decimal prefix after whitespace and one sign is read, so "-1.5e2px" gives -150 and
// "1,5" gives 1. Hex, "inf", "nan" and a lone sign give 0. The value passes through a 32-bit
// float: 0.1 equals 0.1f widened, 1e39 overflows to infinity and 1e-50 underflows to 0.
const FloatCase kFloatCases[] = {
    {"2.5", 2.5},
    {"abc", 0},
    {"", 0},
    {" \t-1.5e2px", -150},
    {"+3", 3},
    {".5", 0.5},
    {"1,5", 1},
    {"0x10", 0},
    {"1e", 1},
    {"inf", 0},
    {"nan", 0},
    {"-", 0},
    {"0.1", static_cast<double>(0.1f)},  // read as a 32-bit float, then widened
    {"1e39", std::numeric_limits<double>::infinity()},
    {"-1e39", -std::numeric_limits<double>::infinity()},
    {"1e-50", 0},
};

// Shared by both float tests so the plain and the comma-locale run check the same rows.
void expectFloatTable()
{
    for (const auto& c : kFloatCases)
        EXPECT_EQ(HollinPreferences::floatValue(c.text), c.expected) << '"' << c.text << '"';
}

TEST(HollinPreferencesTest, FloatReading) { expectFloatTable(); }

// Switches this thread to the first comma-decimal locale that can be created and reruns the table.
// "1,5" must still read 1 and "2.5" 2.5. The test is skipped when no such locale is installed.
TEST(HollinPreferencesTest, FloatReadingIgnoresCommaDecimalLocale)
{
    locale_t comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        if ((comma = newlocale(LC_ALL_MASK, name, nullptr)))
            break;
    }
    if (!comma)
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    // uselocale affects only the calling thread and returns the previous locale, which is put back
    // before the new one is freed.
    locale_t previous = uselocale(comma);
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    expectFloatTable();
    uselocale(previous);
    freelocale(comma);
}

// Keys are stored lower-cased. Setting "ERRORURL" therefore replaces the "errorurl" entry in
// place, keeping size 3 with it first. The bool and float getters return their default argument
// only when the key is missing, and removal also ignores case.
TEST(HollinPreferencesTest, LookupsIgnoreLetterCase)
{
    HollinPreferences preferences;
    preferences.setHollinSetting("error.html", "ErrorUrl");
    preferences.setHollinSetting("YES", "Fullscreen");
    preferences.setHollinSetting("0.25", "FadeDuration");
    preferences.setHollinSetting("other.html", "ERRORURL");  // replaces in place

    ASSERT_EQ(preferences.size(), 3u);
    EXPECT_EQ(preferences.entries()[0], (HollinPreferences::Entry{"errorurl", "other.html"}));
    EXPECT_EQ(preferences.hollinSettingForKey("errorURL"), "other.html");
    EXPECT_EQ(preferences.hollinSettingForKey("missing"), std::nullopt);

    EXPECT_TRUE(preferences.hollinBoolSettingForKey("FULLSCREEN", false));
    EXPECT_TRUE(preferences.hollinBoolSettingForKey("missing", true));
    EXPECT_FALSE(preferences.hollinBoolSettingForKey("missing", false));
    EXPECT_EQ(preferences.hollinFloatSettingForKey("fadeduration", 9), 0.25);
    EXPECT_EQ(preferences.hollinFloatSettingForKey("missing", 9), 9);

    preferences.removeHollinSetting("ErrorUrl");
    EXPECT_EQ(preferences.hollinSettingForKey("errorurl"), std::nullopt);
    EXPECT_EQ(preferences.size(), 2u);
}

}  // namespace
