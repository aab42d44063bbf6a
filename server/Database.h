#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

// The one database connection of the process, shared by the request thread, the HTTP
// workers and the match thread. Every use goes through the recursive lock: withLock, Tx or a
// Statement (which locks itself).
//
// Requests are group-committed on one database thread: it runs queued jobs back to back,
// each in its own savepoint of one batch transaction, and commits when the queue runs dry or
// the batch is full, so one sync makes many requests durable and no job waits on a lock
// another thread holds. A job learns only after that commit whether its work is stored.
// Any Tx outside a job is a transaction of its own, durable when commit() returns.
class Database {
public:
    // Work for the database thread. `run` executes inside the job's savepoint and returns
    // whether to keep what it wrote; it may run again from the start when the engine reports a
    // conflict with another connection, so it must not carry state over from an earlier run.
    // `settled(stored)` is called once, on the database thread, when the batch holding the
    // job is committed (true) or lost (false); a job that saw nothing uncommitted is settled
    // at once. It must not block.
    struct Job {
        std::function<bool()> run;
        std::function<void(bool stored)> settled;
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
    /// Runs every job already submitted to its end, then closes.
    void close();
    bool isOpen() const { return m_engine != nullptr; }
    /// Whether a Tx (or a job) is open on the connection.
    bool inTransaction();

    /// Runs `f` with the database lock held; returns what `f` returns.
    template <class F>
    auto withLock(F&& f) -> decltype(f()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return f();
    }

    // BEGIN on construction (a savepoint when nested or inside a job), ROLLBACK unless
    // committed. Holds the database lock for its whole life.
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
        void finish(bool keep);

        Database& m_db;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_begun = false;
        bool m_done = false;
        bool m_outermost = false;
        bool m_ok = true;
        int64_t m_changesAtBegin = 0;
        std::string m_savepoint;
    };

    /// Queues `job` for the database thread. Any thread but that one. When the database is
    /// closed the job is settled as lost at once, without running.
    void submit(Job job);
    /// Waits until every job submitted so far is settled. Not from the database thread.
    void flush();

    /// Called after each batch commit with its time and the jobs it made durable (those that
    /// waited for it), with the lock held: it must be quick.
    using CommitObserver = std::function<void(int64_t micros, size_t requests)>;
    void setCommitObserver(CommitObserver observer) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_commitObserver = std::move(observer);
    }
    /// Jobs submitted and not settled yet. Any thread.
    size_t waitingForCommit() const { return m_pending.load(std::memory_order_relaxed); }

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
    // The outermost transaction; with m_mutex held. endLocked commits when `keep` and says
    // whether the work is stored.
    bool beginLocked(TxScope scope);
    bool endLocked(TxScope scope, bool keep);
    // The database thread.
    void workerLoop();
    bool popJob(Job& job);
    void runBatch();
    void runAlone(Job& job);
    bool runInSavepoint(Job& job);
    void settle(Job& job, bool stored);
    void stopWorker();

    std::unique_ptr<SqlEngine> m_engine;
    uint64_t m_openEpoch = 0;  // a statement of an earlier connection is never pooled
    std::unordered_map<std::string_view, std::unique_ptr<StatementPool>> m_cache;
    std::recursive_mutex m_mutex;
    int m_savepointDepth = 0;
    int64_t m_changesAtBegin = 0;  // of the open outermost transaction
    std::atomic<uint64_t> m_generation{0};
    CommitObserver m_commitObserver;

    // The job queue, guarded by m_queueLock (never taken while waiting for m_mutex).
    std::mutex m_queueLock;
    std::condition_variable m_queueCv;
    std::condition_variable m_idleCv;
    std::deque<Job> m_queue;
    bool m_accepting = false;
    bool m_stopping = false;
    std::atomic<size_t> m_pending{0};
    std::thread m_worker;
};
