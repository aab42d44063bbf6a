#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

// The prepared copies of one SQL text (see Database::acquireStatement).
struct StatementPool {
    std::string sql;
    std::vector<sqlite3_stmt*> ready;
};

// The one SQLite connection of the server, shared by the HTTP pool and the match thread.
// Every use goes through the recursive lock: withLock, Tx or a Statement (which locks itself).
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Opens (creating) the file with WAL, synchronous=FULL, foreign keys and a busy timeout.
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    /// Whether a transaction is open on the connection (call with the lock held).
    bool inTransaction();

    /// Runs `f` with the database lock held; returns what `f` returns.
    template <class F>
    auto withLock(F&& f) -> decltype(f()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return f();
    }

    // BEGIN IMMEDIATE on construction (a savepoint when nested), ROLLBACK unless committed.
    // Holds the database lock for its whole life.
    class Tx {
    public:
        explicit Tx(Database& db);
        ~Tx();
        Tx(const Tx&) = delete;
        Tx& operator=(const Tx&) = delete;
        bool ok() const { return m_begun; }
        bool commit();
        void rollback();

    private:
        Database& m_db;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_begun = false;
        bool m_done = false;
        int64_t m_changesAtBegin = 0;
        std::string m_savepoint;
    };

    /// Runs SQL without parameters (schema, pragmas). Never pass outside input here.
    bool exec(const std::string& sql);
    int64_t lastInsertId();
    /// Rows changed by the last statement.
    int changes();
    std::string lastError();

    /// Applies the steps of `area` past its recorded version, each in its own transaction,
    /// recording the new version in schema_versions. Idempotent.
    bool migrate(const std::string& area, const std::vector<std::string>& steps);
    /// The recorded schema version of `area` (0 when none).
    int schemaVersion(const std::string& area);

    /// Changes on open, close, every exec (schema and migration steps) and every rollback that
    /// undoes rows, so data only those change may be cached while it stays the same. Unique
    /// across all Database objects: a cache never mistakes a new connection for an old one.
    uint64_t generation() const { return m_generation.load(std::memory_order_relaxed); }

    sqlite3* handle() { return m_db; }
    std::recursive_mutex& mutex() { return m_mutex; }

private:
    friend class Tx;
    friend class Statement;
    // Prepared statements kept for reuse, keyed by their SQL; guarded by m_mutex. Entries
    // are never erased (close only empties them), so a pool stays valid as long as the
    // Database.
    sqlite3_stmt* acquireStatement(std::string_view sql, StatementPool*& pool);
    void releaseStatement(StatementPool* pool, sqlite3_stmt* stmt);
    // exec for the transaction statements, prepared once instead of on every request.
    bool execCached(const std::string& sql);
    void bumpGeneration();

    sqlite3* m_db = nullptr;
    std::unordered_map<std::string_view, std::unique_ptr<StatementPool>> m_cache;
    std::recursive_mutex m_mutex;
    int m_savepointDepth = 0;
    std::atomic<uint64_t> m_generation{0};
};
