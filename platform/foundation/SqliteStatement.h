#pragma once
// Small helpers shared by the SQLite stores (the photo library's index, the address book).
#include <sqlite3.h>

#include <string>

namespace plat {

// An SQLite statement's step, reset when the scope ends (bindings are cleared too).
class StatementScope {
public:
    explicit StatementScope(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementScope()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    sqlite3_stmt* m_statement;
};

// A text column, "" for NULL.
inline std::string textColumn(sqlite3_stmt* statement, int column)
{
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, column))
                : std::string();
}

}  // namespace plat
