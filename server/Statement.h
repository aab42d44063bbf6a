#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class SqlCursor;
struct StatementPool;
class Database;

// A prepared statement. It holds the database lock for its whole life, so a statement can
// never interleave with another thread's transaction. Parameters are 1-based, columns 0-based.
class Statement {
public:
    Statement(Database& db, std::string_view sql);
    Statement(Database& db, const std::string& sql) : Statement(db, std::string_view(sql)) {}
    Statement(Database& db, const char* sql) : Statement(db, std::string_view(sql)) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// False when the SQL did not compile (the reason is logged once).
    bool ok() const { return m_stmt != nullptr; }

    Statement& bind(int idx, int64_t value);
    Statement& bind(int idx, int value) { return bind(idx, static_cast<int64_t>(value)); }
    Statement& bind(int idx, double value);
    Statement& bind(int idx, const std::string& value);
    Statement& bind(int idx, const char* value) { return bind(idx, std::string(value)); }
    Statement& bind(int idx, std::nullptr_t);

    /// Advances; true when a row is available. False at the end or on error (see failed()).
    bool step();
    /// Steps until done; true unless an error happened.
    bool run();
    bool failed() const { return m_failed; }

    int64_t columnInt(int col) const;
    double columnDouble(int col) const;
    std::string columnText(int col) const;
    bool columnIsNull(int col) const;

    /// Rewinds the statement and clears its bindings for another run.
    void reset();

private:
    Database& m_db;
    std::unique_lock<std::recursive_mutex> m_lock;
    StatementPool* m_pool = nullptr;
    std::unique_ptr<SqlCursor> m_stmt;
    uint64_t m_epoch = 0;
    bool m_failed = false;
};
