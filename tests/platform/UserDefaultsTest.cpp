/*
 * Tests plat::UserDefaults against a JSON file in a fresh temporary folder. Values must survive a
 * reload with their kind, and registered defaults must answer without being written. Trouble on
 * disk must leave the stored file readable: a leftover temporary file, a write over the size limit
 * or a corrupt file. Each test opens new objects on the same path to see what reached disk, and
 * readFile and entriesIn inspect the file and folder directly.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/PlatformFixture.h"

using plat::UserDefaults;
using plat::Value;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t entriesIn(const std::string& dir)
{
    auto entries = std::filesystem::directory_iterator(dir);
    // Counts every entry, so a temporary file left next to the preferences file raises the count
    // above 1.
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// Integers, doubles, booleans, null and buffers must stay apart; signedness may not.
std::string kindOf(const Value& value)
{
    // Signed and unsigned integers both map to "integer", while a double such as 1.0 keeps its own
    // type name.
    return value.is_number_integer() ? "integer" : value.type_name();
}

}  // namespace

TEST(UserDefaults, EveryKindOfValueSurvivesAReloadWithItsKind)
{
    std::string path = hln::test::makeTempDir() + "/prefs.json";
    const std::pair<const char*, Value> values[] = {
        {"flag", true},
        {"count", 42},
        {"negative", -7},
        {"ratio", 1.0},
        {"name", "Zoë"},
        {"empty", ""},
        {"nothing", nullptr},
        {"list", Value::array({1, "two", false})},
        {"nested", Value{{"a", Value{{"b", 2.5}}}}},
        {"bytes", Value::binary({0, 1, 254, 255})},
        {"bytesInList", Value::array({Value::binary({7})})},
    };
    {
        // The scope destroys this object before the reload opens the same path.
        UserDefaults defaults(path);
        for (const auto& [key, value] : values)
            defaults.set(key, value);
    }
    UserDefaults reloaded(path);
    for (const auto& [key, value] : values) {
        auto stored = reloaded.object(key);
        ASSERT_TRUE(stored) << key;
        EXPECT_EQ(*stored, value) << key;
        EXPECT_EQ(kindOf(*stored), kindOf(value)) << key;
    }
    EXPECT_EQ(reloaded.string("name"), "Zoë");
    // string() does no conversion, so an integer value gives nullopt.
    EXPECT_EQ(reloaded.string("count"), std::nullopt);

    reloaded.remove("count");
    EXPECT_FALSE(UserDefaults(path).object("count"));
}

TEST(UserDefaults, RegistrationDomainIsNeverStoredAndAnswersAfterThePersistentOne)
{
    std::string path = hln::test::makeTempDir() + "/prefs.json";
    UserDefaults defaults(path);
    defaults.registerDefaults({{"theme", "light"}, {"size", 12}});
    defaults.set("theme", "dark");
    EXPECT_EQ(defaults.string("theme"), "dark");
    EXPECT_EQ(defaults.object("size"), Value(12));

    // Only the set value is on disk, and a fresh object on the path has no "size" because
    // registered values stay in memory.
    EXPECT_EQ(Value::parse(readFile(path)), (Value{{"theme", "dark"}}));
    EXPECT_FALSE(UserDefaults(path).object("size"));

    defaults.remove("theme");
    EXPECT_EQ(defaults.string("theme"), "light");
    EXPECT_EQ(Value::parse(readFile(path)), Value::object());

    plat::LogCapture log;
    // A non-object argument is refused with exactly one log line carrying the "UserDefaults:"
    // prefix.
    defaults.registerDefaults(Value::array({1}));
    EXPECT_EQ(log.count("UserDefaults:"), 1u);
}

TEST(UserDefaults, ALeftoverTemporaryFileFromAnInterruptedWriteIsIgnored)
{
    std::string dir = hln::test::makeTempDir();
    std::string path = dir + "/prefs.json";
    UserDefaults(path).set("kept", "old");
    // A torn sibling file next to prefs.json must neither be read as the preferences nor block the
    // next save.
    std::ofstream(path + ".a1B2c3") << "{\"kept\": \"ne";  // the torn write

    UserDefaults defaults(path);
    EXPECT_EQ(defaults.string("kept"), "old");
    defaults.set("other", 1);
    EXPECT_EQ(UserDefaults(path).string("kept"), "old");
    EXPECT_EQ(UserDefaults(path).object("other"), Value(1));
}

TEST(UserDefaults, AFailedWriteLeavesTheOldFileIntactAndIsRetriedBySynchronize)
{
    std::string dir = hln::test::makeTempDir();
    std::string path = dir + "/prefs.json";
    UserDefaults defaults(path);
    defaults.set("kept", "old");
    const std::string before = readFile(path);

    // Writes past 512 bytes fail (also for root, unlike a read-only folder).
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored just above so that a write past the limit fails with an error instead of
    // ending the process. The old limit is kept here so it can be restored.
    rlimit previousLimit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit small = previousLimit;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    plat::LogCapture log;
    defaults.set("big", std::string(4096, 'x'));
    // The save inside set and this synchronize both fail, hence two log lines. The limit and
    // handler are restored before any assertion can end the test.
    bool synchronized = defaults.synchronize();
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(synchronized);
    EXPECT_EQ(log.count("UserDefaults: cannot save " + path), 2u);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(entriesIn(dir), 1u) << "the temporary file must be removed";
    EXPECT_EQ(defaults.string("big")->size(), 4096u) << "the change stays in memory";

    // With the limit restored, the change still held in memory is written on this retry.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(path).string("big")->size(), 4096u);
}

TEST(UserDefaults, ACorruptFileIsLoggedReadAsEmptyAndKeptUntilSomethingIsSet)
{
    std::string path = hln::test::makeTempDir() + "/prefs.json";
    // Unfinished JSON, a JSON array and invalid bytes each count as corrupt.
    for (const char* corrupt : {"{\"a\": ", "[1, 2]", "\xFF\xFE"}) {
        std::ofstream(path, std::ios::trunc) << corrupt;
        plat::LogCapture log;
        UserDefaults defaults(path);
        EXPECT_EQ(log.count("UserDefaults: ignoring corrupt file " + path), 1u) << corrupt;
        EXPECT_FALSE(defaults.object("a"));
        // synchronize reports success without rewriting the file, which keeps its corrupt bytes
        // until set writes over them.
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(readFile(path), corrupt);
        defaults.set("a", 1);
        EXPECT_EQ(UserDefaults(path).object("a"), Value(1));
    }
}

TEST(UserDefaults, BoolValueReadsBooleansNumbersAndYesTrueStrings)
{
    UserDefaults defaults;
    // Strings count as true only in the listed spellings. Arrays, null and the empty string are
    // false, as is a missing key.
    const std::pair<Value, bool> cases[] = {
        {true, true}, {false, false}, {1, true}, {0, false}, {0.5, true}, {"YES", true}, {"true", true},
        {"1", true}, {"no", false}, {"0", false}, {"", false}, {nullptr, false}, {Value::array({1}), false},
    };
    for (const auto& [value, expected] : cases) {
        defaults.set("key", value);
        EXPECT_EQ(defaults.boolValue("key"), expected) << value.dump();
    }
    EXPECT_FALSE(defaults.boolValue("missing"));
}
