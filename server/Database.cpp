#include "server/Database.h"

#include <sqlite3.h>

#include "server/ServerLog.h"

namespace {

std::atomic<uint64_t> s_generations{0};

}  // namespace

Database::~Database() { close(); }

void Database::bumpGeneration() {
    m_generation.store(s_generations.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool Database::open(const std::string& path, std::string& error) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    close();
    bumpGeneration();
    // Every use of the connection holds m_mutex already, so SQLite's own connection mutex,
    // taken and released on each call down to every column read, would only repeat it.
    int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        error = "cannot open database " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL") || !exec("PRAGMA foreign_keys=ON")) {
        error = "cannot configure database " + path + ": " + lastError();
        close();
        return false;
    }
    return true;
}

sqlite3_stmt* Database::acquireStatement(std::string_view sql, StatementPool*& pool) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        auto made = std::make_unique<StatementPool>();
        made->sql.assign(sql.data(), sql.size());
        it = m_cache.emplace(std::string_view(made->sql), std::move(made)).first;
    }
    pool = it->second.get();
    if (!pool->ready.empty()) {
        sqlite3_stmt* stmt = pool->ready.back();
        pool->ready.pop_back();
        return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        ServerLog::error("sql prepare failed: " + std::string(sqlite3_errmsg(m_db)));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

void Database::releaseStatement(StatementPool* pool, sqlite3_stmt* stmt) {
    if (!stmt) return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // A few copies cover statements that nest; more would only hold memory. A statement of a
    // connection closed while it ran must not be handed to the next one.
    if (!m_db || !pool || sqlite3_db_handle(stmt) != m_db || pool->ready.size() >= 4) {
        sqlite3_finalize(stmt);
        return;
    }
    pool->ready.push_back(stmt);
}

void Database::close() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto& entry : m_cache) {
        for (sqlite3_stmt* stmt : entry.second->ready) sqlite3_finalize(stmt);
        entry.second->ready.clear();
    }
    bumpGeneration();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool Database::exec(const std::string& sql) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db) return false;
    bumpGeneration();
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        ServerLog::error("sql failed: " + std::string(message ? message : "?"));
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool Database::execCached(const std::string& sql) {
    if (!m_db) return false;
    StatementPool* pool = nullptr;
    sqlite3_stmt* stmt = acquireStatement(sql, pool);
    if (!stmt) return false;
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        ServerLog::error("sql failed: " + std::string(sqlite3_errmsg(m_db)));
    releaseStatement(pool, stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool Database::inTransaction() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_db && !sqlite3_get_autocommit(m_db);
}

int64_t Database::lastInsertId() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_db ? sqlite3_changes(m_db) : 0;
}

std::string Database::lastError() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_db ? sqlite3_errmsg(m_db) : "database not open";
}

int Database::schemaVersion(const std::string& area) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!exec("CREATE TABLE IF NOT EXISTS schema_versions(area TEXT PRIMARY KEY, version INTEGER NOT NULL)"))
        return 0;
    Statement st(*this, "SELECT version FROM schema_versions WHERE area = ?");
    st.bind(1, area);
    return st.step() ? static_cast<int>(st.columnInt(0)) : 0;
}

bool Database::migrate(const std::string& area, const std::vector<std::string>& steps) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int version = schemaVersion(area);
    for (size_t i = static_cast<size_t>(version); i < steps.size(); ++i) {
        Tx tx(*this);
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

Database::Tx::Tx(Database& db) : m_db(db), m_lock(db.mutex()) {
    if (!db.m_db) return;
    m_changesAtBegin = sqlite3_total_changes64(db.m_db);
    if (sqlite3_get_autocommit(db.m_db)) {
        m_begun = db.execCached("BEGIN IMMEDIATE");
    } else {
        m_savepoint = "sp" + std::to_string(++db.m_savepointDepth);
        m_begun = db.execCached("SAVEPOINT " + m_savepoint);
        if (!m_begun) --db.m_savepointDepth;
    }
}

Database::Tx::~Tx() {
    if (m_begun && !m_done) rollback();
}

bool Database::Tx::commit() {
    if (!m_begun || m_done) return false;
    m_done = true;
    if (m_savepoint.empty()) {
        if (m_db.execCached("COMMIT")) return true;
        m_db.execCached("ROLLBACK");
        m_db.bumpGeneration();
        return false;
    }
    --m_db.m_savepointDepth;
    return m_db.execCached("RELEASE " + m_savepoint);
}

void Database::Tx::rollback() {
    if (!m_begun || m_done) return;
    m_done = true;
    // What was read inside the transaction may have seen writes that are now undone. A
    // transaction that only read (a look-up in a savepoint, say) undoes nothing.
    if (!m_db.m_db || sqlite3_total_changes64(m_db.m_db) != m_changesAtBegin) m_db.bumpGeneration();
    if (m_savepoint.empty()) {
        m_db.execCached("ROLLBACK");
    } else {
        --m_db.m_savepointDepth;
        m_db.execCached("ROLLBACK TO " + m_savepoint);
        m_db.execCached("RELEASE " + m_savepoint);
    }
}
