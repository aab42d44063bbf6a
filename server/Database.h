#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/SqlEngine.h"
#include "server/Statement.h"

// The prepared copies of one SQL text (see Database::acquireStatement).
struct StatementPool {
    std::string sql;
    std::vector<std::unique_ptr<SqlCursor>> ready;
};

// The one database connection of the process, shared by the HTTP pool and the match thread.
// Every use goes through the recursive lock: withLock, Tx or a Statement (which locks itself).
//
// Writes are group-committed: every outermost Tx is a savepoint inside one shared batch
// transaction, so one fsync makes many requests durable. A batched Tx (the HTTP requests)
// hands its work to the batch and learns through whenDurable() when it is on disk; any
// other outermost Tx commits the batch itself and is durable when commit() returns.
class Database {
public:
    enum class Durability {
        Now,      // commit() returns once the work is on disk
        Batched,  // commit() joins the batch; wait on ticket() through whenDurable()
    };

    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Opens `url`: `postgresql://…` (or `postgres://…`) for PostgreSQL, else `sqlite:PATH` or
    /// a plain path for an SQLite file (created, WAL, synchronous=FULL, foreign keys).
    bool open(const std::string& url, std::string& error);
    /// The SQLite file `url` names; empty for any other engine.
    static std::string sqlitePath(const std::string& url);
    void close();
    bool isOpen() const { return m_engine != nullptr; }
    /// Whether a Tx is open on the connection (call with the lock held).
    bool inTransaction();

    /// Runs `f` with the database lock held; returns what `f` returns.
    template <class F>
    auto withLock(F&& f) -> decltype(f()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return f();
    }

    // BEGIN IMMEDIATE on construction (a savepoint when nested), ROLLBACK unless committed.
    // Holds the database lock for its whole life.
    // The outermost one is a savepoint in the batch; `durability` matters only there.
    class Tx {
    public:
        explicit Tx(Database& db, Durability durability = Durability::Now);
        ~Tx();
        Tx(const Tx&) = delete;
        Tx& operator=(const Tx&) = delete;
        bool ok() const { return m_begun; }
        bool commit();
        void rollback();
        /// After a batched outermost Tx ends: the batch its reply must wait for, 0 when it
        /// saw nothing uncommitted and need not wait.
        uint64_t ticket() const { return m_ticket; }

    private:
        void finish(bool keep);
        void leave();

        Database& m_db;
        bool m_arrived;  // counted before the lock is taken: see Database::m_arriving
        std::unique_lock<std::recursive_mutex> m_lock;
        Durability m_durability;
        bool m_begun = false;
        bool m_done = false;
        bool m_outermost = false;
        bool m_ok = true;
        int64_t m_changesAtBegin = 0;
        uint64_t m_ticket = 0;
        std::string m_savepoint;
    };

    /// Calls `done(durable)` once batch `ticket` is committed (true) or lost (false): at
    /// once when that is already known, else on the committer thread. `done` must not block.
    void whenDurable(uint64_t ticket, std::function<void(bool)> done);
    /// Commits the open batch now (stop, tests).
    bool flush();

    /// Called after each batch commit with its time and the batched requests it made durable
    /// (those that ended in it, whether or not they still wait for it), with
    /// the lock held: it must be quick.
    using CommitObserver = std::function<void(int64_t micros, size_t requests)>;
    void setCommitObserver(CommitObserver observer) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_commitObserver = std::move(observer);
    }
    /// Requests waiting for their batch to reach the disk. Any thread.
    size_t waitingForCommit() const { return m_waitingCount.load(std::memory_order_relaxed); }

    /// Runs SQL without parameters (schema, pragmas). Never pass outside input here.
    bool exec(const std::string& sql);
    int64_t lastInsertId();
    bool hasTable(const std::string& name);
    /// Rows changed by the last statement.
    int changes();
    /// Rows changed by every statement so far on this connection (triggers excluded).
    int64_t totalChanges();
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

    /// The SQLite connection; null on any other engine (and when closed).
    sqlite3* handle() { return m_engine ? m_engine->sqliteHandle() : nullptr; }
    std::recursive_mutex& mutex() { return m_mutex; }

private:
    friend class Tx;
    friend class Statement;
    // Prepared statements kept for reuse, keyed by their SQL; guarded by m_mutex. Entries
    // are never erased (close only empties them), so a pool stays valid as long as the
    // Database.
    std::unique_ptr<SqlCursor> acquireStatement(std::string_view sql, StatementPool*& pool, uint64_t& epoch);
    void releaseStatement(StatementPool* pool, std::unique_ptr<SqlCursor> stmt, uint64_t epoch);
    // exec for the transaction statements, prepared once instead of on every request.
    bool execCached(const std::string& sql);
    void bumpGeneration();
    // Batch bookkeeping; all with m_mutex held.
    bool beginBatchLocked();
    bool commitBatchLocked();
    void failBatchLocked();
    void settleLocked(uint64_t seq, bool durable);
    bool batchDirtyLocked();
    void committerLoop();
    void stopCommitter();

    std::unique_ptr<SqlEngine> m_engine;
    uint64_t m_openEpoch = 0;  // a statement of an earlier connection is never pooled
    std::unordered_map<std::string_view, std::unique_ptr<StatementPool>> m_cache;
    std::recursive_mutex m_mutex;
    int m_savepointDepth = 0;
    std::atomic<uint64_t> m_generation{0};

    // The batch: open between its BEGIN and COMMIT, with the requests that wait on it.
    bool m_batchOpen = false;
    int64_t m_batchChangesAtBegin = 0;
    uint64_t m_batchSeq = 1;       // the open (or next) batch
    uint64_t m_settledSeq = 0;     // every batch up to this one is committed or lost
    std::set<uint64_t> m_lostSeqs;  // the recent lost ones
    std::vector<std::pair<uint64_t, std::function<void(bool)>>> m_waiters;
    // Transactions waiting for the lock or running: the committer lets them into the batch
    // (a little while at most) instead of making each wait for the next fsync.
    std::atomic<int> m_arriving{0};
    bool m_commitWanted = false;
    bool m_committerStop = false;
    std::condition_variable_any m_commitCv;
    std::thread m_committer;
    CommitObserver m_commitObserver;
    size_t m_batchRequests = 0;  // batched requests whose replies wait on the open batch
    std::atomic<size_t> m_waitingCount{0};
};
