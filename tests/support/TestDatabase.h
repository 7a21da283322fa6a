#pragma once
// SQLite databases as the web view keeps them, for the web storage tests.
#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

namespace hln::test {

// A connection of the test's own, as WebKit holds one: write-ahead log, no automatic
// checkpoint, so what it writes stays in the "-wal" file while it is open.
struct Database {
    explicit Database(const std::string& path, bool logged = true)
    {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        if (logged)
            exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    }
    ~Database() { sqlite3_close(db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    void exec(const std::string& sql) { EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // The values of ItemTable, "key=value" joined by ",".
    std::string items()
    {
        std::string all;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT key || '=' || value FROM ItemTable ORDER BY key", -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            all += (all.empty() ? "" : ",") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return all;
    }
    sqlite3* db = nullptr;
};

inline std::string itemsOf(const std::string& path)
{
    Database database(path, false);
    return database.items();
}

}  // namespace hln::test
