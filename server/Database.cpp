/*
 * Runs SQL over one connection under a recursive lock and groups queued jobs into shared commits.
 * submit() queues a job and wakes the worker, which takes the lock, opens a batch transaction,
 * runs each job in a savepoint and settles it, at once or after the commit; a batch lost to a
 * conflict is run again job by job. Tx uses the same begin and end helpers on the caller's thread,
 * and the savepoint depth tells it whether to nest. Two locks are kept apart: m_queueLock covers
 * the queue and its flags, m_mutex the engine, the statement pools and the depth.
 */
#include "server/Database.h"

#include <chrono>

#include "server/PgEngine.h"
#include "server/ServerLog.h"
#include "server/SqliteEngine.h"

namespace {

std::atomic<uint64_t> s_generations{0};

// Jobs one batch takes at most: the match thread and other callers wait for the lock while a
// batch runs, and a batch that conflicts is run again job by job.
constexpr size_t kBatchLimit = 64;
// Runs of a job alone after its batch met a conflict, before it is given up as lost.
constexpr int kConflictRetries = 8;

}  // namespace

Database::~Database() { close(); }

// New jobs are refused first, then the worker is woken; it leaves only when the queue is empty, so
// the join waits for the work already taken. m_stopping is cleared afterwards so that a later
// open() can start a new worker.
void Database::stopWorker() {
    {
        std::lock_guard<std::mutex> q(m_queueLock);
        m_accepting = false;
        m_stopping = true;
    }
    m_queueCv.notify_all();
    if (m_worker.joinable()) m_worker.join();
    std::lock_guard<std::mutex> q(m_queueLock);
    m_stopping = false;
}

// fetch_add returns the old value, hence the + 1: the first bump in the process gives 1, and 0
// stays the mark of a Database that was never opened.
void Database::bumpGeneration() {
    m_generation.store(s_generations.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool Database::open(const std::string& url, std::string& error) {
    close();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bumpGeneration();
    // A cursor still out from the previous connection carries the old epoch, so releaseStatement
    // drops it instead of pooling it.
    ++m_openEpoch;
    const std::string file = sqlitePath(url);
    m_engine = file.empty() ? std::unique_ptr<SqlEngine>(PgEngine::open(url, error))
                            : std::unique_ptr<SqlEngine>(SqliteEngine::open(file, error));
    if (!m_engine) return false;
    {
        std::lock_guard<std::mutex> q(m_queueLock);
        m_accepting = true;
    }
    m_worker = std::thread([this] { workerLoop(); });
    return true;
}

// "sqlite:data/a.db" gives "data/a.db" and a plain path comes back unchanged; open() takes an
// empty result as the sign to use PgEngine.
std::string Database::sqlitePath(const std::string& url) {
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return {};
    const std::string prefix = "sqlite:";
    return url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : url;
}

std::unique_ptr<SqlCursor> Database::acquireStatement(std::string_view sql, StatementPool*& pool, uint64_t& epoch) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        auto made = std::make_unique<StatementPool>();
        made->sql.assign(sql.data(), sql.size());
        // The key is a view of the pool's own string. The pool lives on the heap and its text is
        // not changed afterwards, so the view stays valid when the map rehashes.
        it = m_cache.emplace(std::string_view(made->sql), std::move(made)).first;
    }
    pool = it->second.get();
    epoch = m_openEpoch;
    // The cursor leaves the pool while in use, so a nested use of the same SQL gets another one
    // rather than disturbing this one.
    if (!pool->ready.empty()) {
        std::unique_ptr<SqlCursor> stmt = std::move(pool->ready.back());
        pool->ready.pop_back();
        return stmt;
    }
    return m_engine->prepare(sql);
}

void Database::releaseStatement(StatementPool* pool, std::unique_ptr<SqlCursor> stmt, uint64_t epoch) {
    if (!stmt) return;
    // A few copies cover statements that nest; more would only hold memory. A statement of a
    // connection closed while it ran must not be handed to the next one.
    if (!m_engine || !pool || epoch != m_openEpoch || pool->ready.size() >= 4) return;
    stmt->reset();
    pool->ready.push_back(std::move(stmt));
}

void Database::close() {
    // Work already submitted is finished, not dropped.
    stopWorker();
    // Locked only after the worker has been joined: its last batches need this mutex, and holding
    // it here would deadlock. The caller must not hold it either.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The cursors go before the engine that made them; the pools themselves stay, since statements
    // may still point at them.
    for (auto& entry : m_cache) entry.second->ready.clear();
    bumpGeneration();
    m_engine.reset();
}

bool Database::exec(const std::string& sql) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_engine) return false;
    bumpGeneration();
    std::string error;
    if (!m_engine->exec(sql, error)) {
        ServerLog::error("sql failed: " + error);
        return false;
    }
    return true;
}

// Needs m_mutex held. One step is enough because the transaction statements return no rows to
// read. Savepoint names are built from the depth, so the same few texts recur and the cache stays
// small.
bool Database::execCached(const std::string& sql) {
    if (!m_engine) return false;
    StatementPool* pool = nullptr;
    uint64_t epoch = 0;
    std::unique_ptr<SqlCursor> stmt = acquireStatement(sql, pool, epoch);
    if (!stmt) return false;
    const bool ok = stmt->step() != SqlCursor::Step::Error;
    releaseStatement(pool, std::move(stmt), epoch);
    return ok;
}

bool Database::inTransaction() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_engine && m_savepointDepth > 0;
}

int64_t Database::lastInsertId() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_engine ? m_engine->lastInsertId() : 0;
}

int Database::changes() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_engine ? m_engine->changes() : 0;
}

bool Database::hasTable(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_engine) return false;
    Statement st(*this, m_engine->tableExistsSql());
    st.bind(1, name);
    return st.step();
}

int64_t Database::totalChanges() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_engine ? m_engine->totalChanges() : 0;
}

std::string Database::lastError() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_engine ? m_engine->lastError() : "database not open";
}

// Also gives 0 when the transaction or the table creation fails. Called inside another Tx, as
// migrate() does, its own Tx is just a savepoint.
int Database::schemaVersion(const std::string& area) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Tx tx(*this);
    if (!tx.ok() ||
        !exec("CREATE TABLE IF NOT EXISTS schema_versions(area TEXT PRIMARY KEY, version INTEGER NOT NULL)"))
        return 0;
    Statement st(*this, "SELECT version FROM schema_versions WHERE area = ?");
    st.bind(1, area);
    const int version = st.step() ? static_cast<int>(st.columnInt(0)) : 0;
    tx.commit();
    return version;
}

bool Database::migrate(const std::string& area, const std::vector<std::string>& steps) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The version doubles as the index of the next step: at version 2 the loop starts with
    // steps[2], which is then recorded as 3.
    for (size_t i = static_cast<size_t>(schemaVersion(area)); i < steps.size(); ++i) {
        Tx tx(*this);
        // Another process on the same database may have taken this step since.
        if (tx.ok() && static_cast<size_t>(schemaVersion(area)) > i) continue;
        if (!tx.ok() || !exec(steps[i])) {
            ServerLog::error("migration " + area + " step " + std::to_string(i + 1) + " failed");
            return false;
        }
        // Recorded in the same transaction as the step, so a failure undoes both and the next
        // start tries that step again.
        Statement st(*this, "INSERT INTO schema_versions(area, version) VALUES(?, ?) "
                            "ON CONFLICT(area) DO UPDATE SET version = excluded.version");
        st.bind(1, area).bind(2, static_cast<int64_t>(i + 1));
        if (!st.run() || !tx.commit()) return false;
    }
    return true;
}

bool Database::beginLocked(TxScope scope) {
    m_changesAtBegin = m_engine->totalChanges();
    for (const std::string& sql : m_engine->beginSql(scope)) {
        if (!execCached(sql)) {
            // A begin that fails halfway may have left a transaction open; it is rolled back and
            // the engine's end statements run, so the connection is fit for the next begin.
            if (!m_engine->autocommit()) execCached("ROLLBACK");
            for (const std::string& end : m_engine->endSql(scope)) execCached(end);
            return false;
        }
    }
    return true;
}

bool Database::endLocked(TxScope scope, bool keep) {
    // A failed COMMIT is treated like a rollback, so the caller sees true only when the work is
    // stored.
    const bool stored = keep && execCached("COMMIT");
    if (!stored) {
        if (!m_engine->autocommit()) execCached("ROLLBACK");
        // What was read inside the transaction may have seen writes that are now undone.
        if (m_engine->totalChanges() != m_changesAtBegin) bumpGeneration();
    }
    for (const std::string& sql : m_engine->endSql(scope)) execCached(sql);
    return stored;
}

void Database::submit(Job job) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> q(m_queueLock);
        if (m_accepting) {
            // Counted under the same lock as the push, before the worker can take the job, so
            // m_pending cannot drop below zero.
            m_pending.fetch_add(1, std::memory_order_relaxed);
            m_queue.push_back(std::move(job));
            queued = true;
        }
    }
    // The job was not moved from on this path. Its callback runs on the caller's thread, outside
    // the queue lock.
    if (!queued) return job.settled(false);
    m_queueCv.notify_one();
}

void Database::flush() {
    std::unique_lock<std::mutex> q(m_queueLock);
    m_idleCv.wait(q, [this] { return m_pending.load() == 0; });
}

void Database::workerLoop() {
    std::unique_lock<std::mutex> q(m_queueLock);
    for (;;) {
        m_queueCv.wait(q, [this] { return m_stopping || !m_queue.empty(); });
        // An empty queue after the wait means stopping; with jobs left, the loop goes on even
        // while stopping.
        if (m_queue.empty()) return;
        q.unlock();
        runBatch();
        q.lock();
    }
}

bool Database::popJob(Job& job) {
    std::lock_guard<std::mutex> q(m_queueLock);
    if (m_queue.empty()) return false;
    job = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void Database::settle(Job& job, bool stored) {
    // The callback runs before the count drops, so flush() returns only after it has finished. The
    // count drops under the queue lock, or a waiter that had just tested it could miss the
    // wake-up.
    job.settled(stored);
    std::lock_guard<std::mutex> q(m_queueLock);
    if (m_pending.fetch_sub(1) == 1) m_idleCv.notify_all();
}

// The result says whether the savepoint statements worked, not whether the job kept its writes: a
// run() that returns false is undone but still valid.
bool Database::runInSavepoint(Job& job) {
    // The raised depth makes a Tx inside the job nest: the job runs in sp1 and its first Tx in
    // sp2.
    const std::string savepoint = "sp" + std::to_string(++m_savepointDepth);
    bool valid = execCached("SAVEPOINT " + savepoint);
    if (valid) {
        const int64_t changesAtBegin = m_engine->totalChanges();
        bool keep = job.run();
        if (keep && !execCached("RELEASE " + savepoint)) keep = valid = false;
        if (!keep) {
            if (m_engine->totalChanges() != changesAtBegin) bumpGeneration();
            // ROLLBACK TO undoes the writes but leaves the savepoint on the stack; the RELEASE
            // after it takes it off.
            valid = execCached("ROLLBACK TO " + savepoint) && valid;
            execCached("RELEASE " + savepoint);
        }
    }
    --m_savepointDepth;
    return valid;
}

void Database::runBatch() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Job job;
    if (!m_engine || !beginLocked(TxScope::Batch)) {
        ServerLog::error("cannot start a batch transaction; its requests fail");
        // The jobs must leave the queue here, or the worker would wake for them again at once.
        for (size_t n = 0; n < kBatchLimit && popJob(job); ++n) settle(job, false);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const uint64_t conflictsAtBegin = m_engine->conflicts();
    const int64_t changesAtBegin = m_engine->totalChanges();
    std::vector<Job> held;  // wait for the commit
    bool lost = false;
    // Only held jobs count towards the limit; those settled along the way do not fill the batch.
    while (held.size() < kBatchLimit && popJob(job)) {
        const bool valid = runInSavepoint(job);
        if (m_engine->conflicts() != conflictsAtBegin) {
            // The job that met the conflict joins the held ones, so it is run again with them.
            held.push_back(std::move(job));
            break;
        }
        if (m_engine->autocommit()) {
            // The engine ended the transaction on its own (SQLite does on some I/O errors):
            // whatever the batch held is gone.
            ServerLog::error("the batch transaction was rolled back; its requests fail");
            settle(job, false);
            lost = true;
            break;
        }
        if (!valid) {
            settle(job, false);
        } else if (m_engine->totalChanges() == changesAtBegin) {
            // It saw nothing uncommitted, so its reply need not wait for the commit.
            settle(job, true);
        } else {
            // The comparison is with the start of the batch, not of the job: if the count was 10
            // and an earlier job made it 11, a job that only reads waits too, as it may have seen
            // that uncommitted row.
            held.push_back(std::move(job));
        }
    }
    const bool conflicted = m_engine->conflicts() != conflictsAtBegin;
    bool stored = false;
    if (lost) {
        for (const std::string& sql : m_engine->endSql(TxScope::Batch)) execCached(sql);
        bumpGeneration();
    } else {
        stored = endLocked(TxScope::Batch, !conflicted);
    }
    if (m_commitObserver)
        m_commitObserver(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count(),
            stored ? held.size() : 0);
    // COMMIT itself can meet a conflict, so the counter is compared again. Any other failure
    // settles the held jobs as lost without another run.
    if (stored || m_engine->conflicts() == conflictsAtBegin) {
        for (Job& j : held) settle(j, stored);
        return;
    }
    // A conflict with another connection lost the batch: each job runs again in a
    // transaction of its own, which keeps the window for a second conflict small.
    for (Job& j : held) runAlone(j);
}

// Runs with m_mutex still held by runBatch(). The pauses go from 100 microseconds to 6400 at the
// eighth try, about 20 milliseconds in all.
void Database::runAlone(Job& job) {
    for (int attempt = 1; attempt <= kConflictRetries; ++attempt) {
        // A pause growing with each try, so two connections that keep meeting part ways.
        std::this_thread::sleep_for(std::chrono::microseconds(100 * attempt * attempt));
        if (!beginLocked(TxScope::Batch)) break;
        const uint64_t conflictsAtBegin = m_engine->conflicts();
        const bool valid = runInSavepoint(job) && !m_engine->autocommit();
        const bool stored = endLocked(TxScope::Batch, valid && m_engine->conflicts() == conflictsAtBegin);
        // No new conflict makes the outcome final, stored or not; otherwise the work was rolled
        // back and the next try starts afresh.
        if (m_engine->conflicts() == conflictsAtBegin) return settle(job, stored);
    }
    ServerLog::error("a request kept conflicting with other connections; it fails");
    settle(job, false);
}

Database::Tx::Tx(Database& db) : m_db(db), m_lock(db.mutex()) {
    if (!db.m_engine) return;
    m_changesAtBegin = db.m_engine->totalChanges();
    // Depth 0 means no transaction is open and a real one begins; otherwise this is a savepoint.
    // On a closed database neither happens, and ok() and commit() return false.
    m_outermost = db.m_savepointDepth == 0;
    if (m_outermost) {
        m_begun = db.beginLocked(TxScope::Alone);
        if (m_begun) ++db.m_savepointDepth;
        return;
    }
    m_savepoint = "sp" + std::to_string(++db.m_savepointDepth);
    m_begun = db.execCached("SAVEPOINT " + m_savepoint);
    if (!m_begun) --db.m_savepointDepth;
}

Database::Tx::~Tx() {
    if (m_begun && !m_done) rollback();
}

bool Database::Tx::commit() {
    if (!m_begun || m_done) return false;
    finish(true);
    return m_ok;
}

void Database::Tx::rollback() {
    if (!m_begun || m_done) return;
    finish(false);
}

void Database::Tx::finish(bool keep) {
    m_done = true;
    Database& db = m_db;
    --db.m_savepointDepth;
    if (m_outermost) {
        m_ok = db.endLocked(TxScope::Alone, keep);
        return;
    }
    if (keep) {
        // A RELEASE that fails falls through to the rollback below, and commit() reports false.
        m_ok = db.execCached("RELEASE " + m_savepoint);
        if (!m_ok) keep = false;
    }
    if (!keep) {
        // A transaction that only read (a look-up in a savepoint, say) undoes nothing.
        if (db.m_engine->totalChanges() != m_changesAtBegin) db.bumpGeneration();
        db.execCached("ROLLBACK TO " + m_savepoint);
        db.execCached("RELEASE " + m_savepoint);
    }
}
