#include "server/Database.h"

#include <chrono>

#include "server/PgEngine.h"
#include "server/ServerLog.h"
#include "server/SqliteEngine.h"

namespace {

std::atomic<uint64_t> s_generations{0};

// How long a commit may wait for transactions on their way in.
constexpr auto kGatherLimit = std::chrono::microseconds(1000);

}  // namespace

Database::~Database() { close(); }

void Database::stopCommitter() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_committerStop = true;
    }
    m_commitCv.notify_all();
    if (m_committer.joinable()) m_committer.join();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_committerStop = false;
}

void Database::committerLoop() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    for (;;) {
        m_commitCv.wait(lock, [this] { return m_committerStop || m_commitWanted; });
        // Whoever ran while this thread waited for the lock is in the batch now, and those
        // still on their way in join it too, for a moment at most. A Tx cannot be open here,
        // since it holds the lock.
        m_commitCv.wait_until(lock, std::chrono::steady_clock::now() + kGatherLimit,
                              [this] { return m_committerStop || m_arriving.load() == 0; });
        m_commitWanted = false;
        if (m_batchOpen && m_savepointDepth == 0) commitBatchLocked();
        if (m_committerStop) return;
    }
}

void Database::bumpGeneration() {
    m_generation.store(s_generations.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool Database::open(const std::string& url, std::string& error) {
    close();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bumpGeneration();
    ++m_openEpoch;
    const std::string file = sqlitePath(url);
    m_engine = file.empty() ? std::unique_ptr<SqlEngine>(PgEngine::open(url, error))
                            : std::unique_ptr<SqlEngine>(SqliteEngine::open(file, error));
    if (!m_engine) return false;
    m_committer = std::thread([this] { committerLoop(); });
    return true;
}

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
        it = m_cache.emplace(std::string_view(made->sql), std::move(made)).first;
    }
    pool = it->second.get();
    epoch = m_openEpoch;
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
    stopCommitter();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Work handed to the batch is finished, not dropped.
    if (m_batchOpen && m_engine) commitBatchLocked();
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
    for (size_t i = static_cast<size_t>(schemaVersion(area)); i < steps.size(); ++i) {
        Tx tx(*this);
        // Another process on the same database may have taken this step since.
        if (tx.ok() && static_cast<size_t>(schemaVersion(area)) > i) continue;
        if (!tx.ok() || !exec(steps[i])) {
            ServerLog::error("migration " + area + " step " + std::to_string(i + 1) + " failed");
            return false;
        }
        Statement st(*this, "INSERT INTO schema_versions(area, version) VALUES(?, ?) "
                            "ON CONFLICT(area) DO UPDATE SET version = excluded.version");
        st.bind(1, area).bind(2, static_cast<int64_t>(i + 1));
        if (!st.run() || !tx.commit()) return false;
    }
    return true;
}

bool Database::beginBatchLocked() {
    if (!execCached(m_engine->beginSql())) return false;
    m_batchOpen = true;
    m_batchChangesAtBegin = m_engine->totalChanges();
    return true;
}

bool Database::batchDirtyLocked() { return m_batchOpen && m_engine->totalChanges() != m_batchChangesAtBegin; }

bool Database::commitBatchLocked() {
    if (!m_batchOpen) return true;
    const auto started = std::chrono::steady_clock::now();
    bool durable = execCached("COMMIT");
    if (m_commitObserver)
        m_commitObserver(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                             .count(),
                         m_batchRequests);
    if (!durable) {
        execCached("ROLLBACK");
        bumpGeneration();
    }
    m_batchOpen = false;
    settleLocked(m_batchSeq++, durable);
    return durable;
}

void Database::failBatchLocked() {
    ServerLog::error("the batch transaction was rolled back; its requests fail");
    m_batchOpen = false;
    bumpGeneration();
    settleLocked(m_batchSeq++, false);
}

void Database::settleLocked(uint64_t seq, bool durable) {
    m_settledSeq = seq;
    if (!durable) {
        m_lostSeqs.insert(seq);
        while (m_lostSeqs.size() > 64) m_lostSeqs.erase(m_lostSeqs.begin());
    }
    // Tickets name the open batch, so every waiter is settled by now.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    m_waitingCount.store(0, std::memory_order_relaxed);
    m_batchRequests = 0;
    for (auto& w : waiters) w.second(durable);
}

void Database::whenDurable(uint64_t ticket, std::function<void(bool)> done) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (ticket <= m_settledSeq) {
        done(m_lostSeqs.count(ticket) == 0);
        return;
    }
    m_waiters.emplace_back(ticket, std::move(done));
    m_waitingCount.store(m_waiters.size(), std::memory_order_relaxed);
    m_commitWanted = true;
    m_commitCv.notify_one();
}

bool Database::flush() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_engine || !m_batchOpen || m_savepointDepth > 0) return true;
    return commitBatchLocked();
}

Database::Tx::Tx(Database& db, Durability durability)
    : m_db(db), m_arrived((db.m_arriving.fetch_add(1), true)), m_lock(db.mutex()), m_durability(durability) {
    if (!db.m_engine) {
        leave();
        return;
    }
    m_changesAtBegin = db.m_engine->totalChanges();
    m_outermost = db.m_savepointDepth == 0;
    if (m_outermost) {
        // The engine ends the transaction itself on some errors, or (PostgreSQL) keeps it
        // open but unable to commit; either way the batch is gone.
        if (db.m_batchOpen && db.m_engine->transactionFailed()) db.execCached("ROLLBACK");
        if (db.m_batchOpen && db.m_engine->autocommit()) db.failBatchLocked();
        if (!db.m_batchOpen && !db.beginBatchLocked()) return;
    }
    m_savepoint = "sp" + std::to_string(++db.m_savepointDepth);
    m_begun = db.execCached("SAVEPOINT " + m_savepoint);
    if (!m_begun) {
        --db.m_savepointDepth;
        leave();
    }
}

Database::Tx::~Tx() {
    if (m_begun && !m_done) rollback();
    leave();
}

void Database::Tx::leave() {
    if (!m_arrived) return;
    m_arrived = false;
    if (m_db.m_arriving.fetch_sub(1) == 1) m_db.m_commitCv.notify_one();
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
    leave();
    Database& db = m_db;
    if (keep) {
        m_ok = db.execCached("RELEASE " + m_savepoint);
        if (!m_ok) keep = false;
    }
    if (!keep) {
        // What was read inside the transaction may have seen writes that are now undone. A
        // transaction that only read (a look-up in a savepoint, say) undoes nothing.
        if (!db.m_engine || db.m_engine->totalChanges() != m_changesAtBegin) db.bumpGeneration();
        db.execCached("ROLLBACK TO " + m_savepoint);
        db.execCached("RELEASE " + m_savepoint);
    }
    --db.m_savepointDepth;
    if (!m_outermost) return;
    if (db.m_batchOpen && db.m_engine->autocommit()) {
        db.failBatchLocked();
        m_ok = false;
        return;
    }
    const bool dirty = db.batchDirtyLocked();
    if (!dirty || (keep && m_durability == Durability::Now)) {
        // A clean batch costs nothing to close, and closing it frees the write lock.
        if (!db.commitBatchLocked()) m_ok = false;
        return;
    }
    if (m_durability == Durability::Batched) {
        m_ticket = db.m_batchSeq;
        ++db.m_batchRequests;
    }
    db.m_commitWanted = true;
    db.m_commitCv.notify_one();
}
