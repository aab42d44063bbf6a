#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

// One prepared statement of an engine. Parameters are 1-based, columns 0-based.
class SqlCursor {
public:
    enum class Step { Row, Done, Error };

    virtual ~SqlCursor() = default;
    virtual bool bindInt(int idx, int64_t value) = 0;
    virtual bool bindDouble(int idx, double value) = 0;
    virtual bool bindText(int idx, const std::string& value) = 0;
    virtual bool bindNull(int idx) = 0;
    virtual Step step() = 0;
    virtual int64_t columnInt(int col) const = 0;
    virtual double columnDouble(int col) const = 0;
    virtual std::string columnText(int col) const = 0;
    virtual bool columnIsNull(int col) const = 0;
    /// Rewinds and clears the bindings.
    virtual void reset() = 0;
};

// The two kinds of outermost transaction: a batch of requests on the database thread, or one
// caller's transaction (the match side, migrations, the importer).
enum class TxScope { Batch, Alone };

// A connection to one storage engine. The services write SQLite's SQL; an engine that speaks
// another dialect translates it in prepare and exec. Used only under the Database lock.
class SqlEngine {
public:
    virtual ~SqlEngine() = default;
    /// Null when the SQL does not compile (the reason is logged).
    virtual std::unique_ptr<SqlCursor> prepare(std::string_view sql) = 0;
    /// Runs one or more statements without parameters.
    virtual bool exec(const std::string& sql, std::string& error) = 0;
    virtual int64_t lastInsertId() = 0;
    /// Rows changed by the last statement, and by every statement so far (triggers excluded).
    virtual int changes() = 0;
    virtual int64_t totalChanges() = 0;
    /// True when no transaction is open on the connection.
    virtual bool autocommit() = 0;
    virtual std::string lastError() = 0;
    /// The statements that start an outermost transaction of `scope`, run in order, taking
    /// whatever keeps writers from racing.
    virtual const std::vector<std::string>& beginSql(TxScope scope) const = 0;
    /// The statements run after it ended (committed or rolled back), freeing what beginSql took.
    virtual const std::vector<std::string>& endSql(TxScope scope) const = 0;
    /// Serialization failures and deadlocks met so far on this connection. A transaction that
    /// met one is lost and must run again from its start.
    virtual uint64_t conflicts() const { return 0; }
    /// A query with one parameter, a table name, giving a row when the table exists.
    virtual const char* tableExistsSql() const = 0;
    /// The SQLite connection, or null on any other engine.
    virtual sqlite3* sqliteHandle() { return nullptr; }
};
