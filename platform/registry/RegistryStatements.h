// Prepared statements of the registry file, kept per connection and lent to one use at a time.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <sqlite3.h>

namespace standin::registry {

// The prepared statements of one connection, kept for its life: each text is prepared once
// (SQLite prepares it again by itself after another process changes the schema).
class StatementCache {
public:
    sqlite3_stmt* get(sqlite3* db, const char* sql)
    {
        auto found = statements_.find(sql);
        if (found != statements_.end())
            return found->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return nullptr;
        }
        statements_.emplace(sql, statement);
        return statement;
    }
    void clear()
    {
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        statements_.clear();
    }
    // Forgets the statements without finalizing them (a parent's, after fork).
    void abandon() { statements_.clear(); }

private:
    std::unordered_map<const char*, sqlite3_stmt*> statements_; // keyed by the literal's address
};

// One use of a cached statement; reset when the use ends. A failed prepare leaves it empty and
// every step fails.
class Statement {
public:
    Statement(StatementCache& cache, sqlite3* db, const char* sql) : statement_(cache.get(db, sql)) {}
    ~Statement()
    {
        if (statement_)
            sqlite3_reset(statement_); // every use binds all its parameters afresh
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value)
    {
        if (statement_)
            sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Statement& bind(int index, const std::string& text)
    {
        if (statement_)
            sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int index, const std::string& bytes)
    {
        if (statement_)
            sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace standin::registry
