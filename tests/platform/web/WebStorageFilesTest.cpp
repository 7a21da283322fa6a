/*
 * Tests WebStorageFiles, which locates the web engine's per-origin storage files and copies its
 * databases. An origin's folder name is derived from the origin and an eight-byte salt kept at
 * <data>/storage/salt, which readOrMakeSalt reads or makes. forOrigin uses that salt, nests the
 * name twice under storage, and derives the LocalStorage database, the origin file and the
 * IndexedDB folder from it. modificationDate dates a database by the later of the file and its
 * -wal log. copyDatabase copies a database together with rows held only in its log, and leaves the
 * destination untouched when it fails.
 */
#include "platform/web/WebStorageFiles.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/web/WebSession.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using hln::test::readFile;
using hln::test::testDate;
using hln::test::writeFile;
using hln::test::Database;
using hln::test::itemsOf;
using plat::WebStorageFiles;

// Turns pairs of hex digits into bytes; for example, "0aff" gives 0x0a and 0xff. A trailing odd
// digit is ignored because the loop needs i + 1 < size.
std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

// Folder names and salts as WebKitGTK 2.50.6 wrote them for pages that stored something.
TEST(WebStorageFiles, OriginFolderNamesAreWebKitsOwn)
{
    // Each case gives a salt in hex, an origin, and the folder name expected for that pair.
    struct Case {
        const char* saltHex;
        const char* origin;
        const char* name;
    };
    const Case cases[] = {
        { "9107b327f292f3f8", "http://localhost:34223", "3qrcHJB1qc3na-I7s6nqxmkxuxviy6MvdMEaBgbaUKE" },
        { "d78d794abfe9eaad", "file://", "inRM6W5xFkgKJxQ25A9_igjquVIlvc0t3UYSmaCEc-A" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        // The name depends only on the salt and the origin, so a fixed salt gives a reproducible
        // name.
        EXPECT_EQ(WebStorageFiles::originFolderName(fromHex(c.saltHex), c.origin), c.name);

        const std::string data = hln::test::makeTempDir();
        // Writing the salt file first makes forOrigin use this salt instead of making a new one.
        writeFile(data + "/storage/salt", fromHex(c.saltHex));
        auto files = WebStorageFiles::forOrigin(data, c.origin);
        ASSERT_TRUE(files);
        // The derived name appears twice: as the folder under storage and again inside it.
        const std::string folder = data + "/storage/" + c.name + "/" + c.name;
        EXPECT_EQ(files->localStorageDatabase, folder + "/LocalStorage/localstorage.sqlite3");
        EXPECT_EQ(files->originFile, folder + "/origin");
        EXPECT_EQ(files->indexedDBFolder, folder + "/IndexedDB");
    }
}

TEST(WebStorageFiles, TheSaltIsReadOrMadeAsWebKitDoes)
{
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // none: no salt file
        bool kept;
    };
    // Only a stored salt of exactly eight bytes is kept. A missing, shorter or longer one is
    // replaced by a fresh eight-byte salt, which is written back to the file.
    const Case cases[] = {
        { "missing", std::nullopt, false },
        { "eight bytes", std::string("12345678"), true },
        { "too short", std::string("1234567"), false },
        { "too long", std::string("123456789"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing exists below the temporary folder yet, so for the missing case readOrMakeSalt
        // has to create the folders itself.
        const std::string data = hln::test::makeTempDir() + "/WebKit";
        if (c.stored)
            writeFile(data + "/storage/salt", *c.stored);

        auto salt = WebStorageFiles::readOrMakeSalt(data);
        ASSERT_TRUE(salt);
        EXPECT_EQ(salt->size(), 8u);
        // Comparing a string with an optional is true only when the optional holds the same bytes,
        // so the missing case (nullopt) always compares false.
        EXPECT_EQ(*salt == c.stored, c.kept);
        EXPECT_EQ(readFile(data + "/storage/salt"), *salt);
        // A second call returns the same salt, read back rather than made again.
        EXPECT_EQ(WebStorageFiles::readOrMakeSalt(data), salt);
        EXPECT_EQ(fs::directory_iterator(data + "/storage")->path().filename(), "salt");  // nothing else left
    }

    // A data folder that cannot be made gives no salt and says why.
    const std::string file = hln::test::makeTempDir() + "/a file";
    // A plain file stands where the data folder should be, so no folder can be created beneath it.
    writeFile(file, "");
    plat::Error error;
    EXPECT_FALSE(WebStorageFiles::readOrMakeSalt(file, &error));
    EXPECT_FALSE(error.reason().empty());
    // forOrigin fails as well, since it cannot get a salt.
    EXPECT_FALSE(WebStorageFiles::forOrigin(file, "file://"));
}

TEST(WebStorageFiles, TheAppOriginIsTheSessionsFirstElseFilePages)
{
    // With no app origin in the session, the origin of file pages is used.
    EXPECT_EQ(WebStorageFiles::appOrigin(), "file://");
    plat::WebSession::shared().addAppOrigin("http://localhost:8080");
    plat::WebSession::shared().addAppOrigin("http://127.0.0.1:8080");
    // The first origin added wins over later ones.
    EXPECT_EQ(WebStorageFiles::appOrigin(), "http://localhost:8080");
}

TEST(WebStorageFiles, ADatabaseIsDatedAndComparedWithItsLog)
{
    const std::string root = hln::test::makeTempDir();
    // With no log beside it, the database's own date is used.
    writeFile(root + "/a.sqlite3", "db", testDate(5));
    EXPECT_EQ(WebStorageFiles::modificationDate(root + "/a.sqlite3"), testDate(5));
    // A newer log raises the date to the log's.
    writeFile(root + "/a.sqlite3-wal", "log", testDate(9));
    EXPECT_EQ(WebStorageFiles::modificationDate(root + "/a.sqlite3"), testDate(9));
    // An older log does not lower it; the later of the two dates counts.
    writeFile(root + "/a.sqlite3-wal", "log", testDate(1));
    EXPECT_EQ(WebStorageFiles::modificationDate(root + "/a.sqlite3"), testDate(5));
    // A missing file gives no date rather than a default.
    EXPECT_FALSE(WebStorageFiles::modificationDate(root + "/missing"));

    // A companion ends in -wal, -shm or -journal with a non-empty stem before the suffix. A bare
    // "-wal", "wal" or the database itself is not one.
    for (const char* name : { "x.sqlite3-wal", "x-shm", "IndexedDB.sqlite3-journal" })
        EXPECT_TRUE(WebStorageFiles::isDatabaseCompanion(name)) << name;
    for (const char* name : { "x.sqlite3", "origin", "-wal", "wal" })
        EXPECT_FALSE(WebStorageFiles::isDatabaseCompanion(name)) << name;
}

TEST(WebStorageFiles, ADatabaseHeldOpenIsCopiedWithWhatOnlyItsLogHolds)
{
    struct Case {
        const char* name;
        const char* earlier;  // what the destination is before: "" none, "db" a database, "junk"
    };
    const Case cases[] = {
        { "no destination yet", "" },
        { "over a database held open by a reader", "db" },
        { "over a file that is not a database, with a stale log beside it", "junk" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = hln::test::makeTempDir();
        const std::string source = root + "/LocalStorage/localstorage.sqlite3";
        const std::string destination = root + "/Backups/localstorage.appdata.db";
        fs::create_directories(root + "/LocalStorage");
        // Writing through this connection leaves rows in the -wal file.
        Database webKit(source);
        webKit.exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE PRIMARY KEY NOT NULL, value BLOB);"
                    "INSERT INTO ItemTable VALUES ('a', 'kept'), ('b', 'only in the log');");
        // A non-empty log means some rows live only there, so copying the main file alone would
        // miss them.
        ASSERT_GT(fs::file_size(source + "-wal"), 0u);
        std::optional<Database> reader;
        const std::string earlier = c.earlier;
        if (earlier == "db") {
            fs::create_directories(root + "/Backups");
            // The reader holds the destination open with its own row, 'old'.
            reader.emplace(destination);
            reader->exec("CREATE TABLE ItemTable (key TEXT PRIMARY KEY, value BLOB); INSERT INTO ItemTable VALUES ('old', 'x');");
            EXPECT_EQ(reader->items(), "old=x");
        } else if (earlier == "junk") {
            // The stale log must not be applied to the copy: the result holds only the source's
            // rows.
            writeFile(destination, "not a database");
            writeFile(destination + "-wal", "a stale log");
        }

        plat::Error error;
        ASSERT_TRUE(WebStorageFiles::copyDatabase(source, destination, &error)) << error.reason();
        // Dated as its source: neither side is newer.
        EXPECT_EQ(WebStorageFiles::modificationDate(destination), WebStorageFiles::modificationDate(source));

        if (reader) {
            EXPECT_EQ(reader->items(), "a=kept,b=only in the log");  // the reader's own view changed
        }
        // The reader is closed first, so the checks below see the destination with no connection
        // held on it.
        reader.reset();
        EXPECT_FALSE(fs::exists(destination + "-wal"));
        EXPECT_EQ(itemsOf(destination), "a=kept,b=only in the log");
        // Read again, a copy nobody else held keeps no log and its date.
        EXPECT_FALSE(fs::exists(destination + "-wal"));
        if (earlier != "db") {
            EXPECT_EQ(WebStorageFiles::modificationDate(destination), WebStorageFiles::modificationDate(source));
        }
        // WebKit's connection goes on as before.
        webKit.exec("INSERT INTO ItemTable VALUES ('c', 'later')");
        EXPECT_EQ(webKit.items(), "a=kept,b=only in the log,c=later");
        // The only entry in Backups is the copy, with no temporary or log file left behind.
        EXPECT_EQ(fs::directory_iterator(root + "/Backups")->path().filename(), "localstorage.appdata.db");
    }
}

TEST(WebStorageFiles, AFailedDatabaseCopyLeavesTheDestination)
{
    const std::string root = hln::test::makeTempDir();
    // Text long enough that the check of the file's header sees bytes that are not a database.
    writeFile(root + "/not-a-database", "plain text, long enough to be read as a header");
    {
        // The scope closes this connection before the copy is attempted.
        Database earlier(root + "/destination");
        earlier.exec("CREATE TABLE ItemTable (key TEXT PRIMARY KEY, value BLOB); INSERT INTO ItemTable VALUES ('old', 'x');");
    }
    plat::Error error;
    EXPECT_FALSE(WebStorageFiles::copyDatabase(root + "/not-a-database", root + "/destination", &error));
    // The error names the source that could not be read.
    EXPECT_NE(error.reason().find("not-a-database"), std::string::npos) << error.reason();
    // The destination still holds its earlier rows after the failed copy, and likewise after the
    // copy from a missing source below.
    EXPECT_EQ(itemsOf(root + "/destination"), "old=x");
    EXPECT_FALSE(WebStorageFiles::copyDatabase(root + "/missing", root + "/destination", &error));
    EXPECT_EQ(itemsOf(root + "/destination"), "old=x");
}
