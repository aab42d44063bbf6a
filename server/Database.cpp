#include "server/Database.h"

#include <sqlite3.h>

#include "server/ServerLog.h"

Database::~Database() { close(); }

bool Database::open(const std::string& path, std::string& error) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    close();
    int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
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

sqlite3_stmt* Database::acquireStatement(const std::string& sql) {
    auto it = m_cache.find(sql);
    if (it != m_cache.end() && !it->second.empty()) {
        sqlite3_stmt* stmt = it->second.back();
        it->second.pop_back();
        return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        ServerLog::error("sql prepare failed: " + std::string(sqlite3_errmsg(m_db)));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

void Database::releaseStatement(const std::string& sql, sqlite3_stmt* stmt) {
    if (!stmt) return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    auto& pool = m_cache[sql];
    // A few copies cover statements that nest; more would only hold memory.
    if (!m_db || pool.size() >= 4) {
        sqlite3_finalize(stmt);
        return;
    }
    pool.push_back(stmt);
}

void Database::close() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto& entry : m_cache)
        for (sqlite3_stmt* stmt : entry.second) sqlite3_finalize(stmt);
    m_cache.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool Database::exec(const std::string& sql) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db) return false;
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        ServerLog::error("sql failed: " + std::string(message ? message : "?"));
        sqlite3_free(message);
        return false;
    }
    return true;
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
    if (sqlite3_get_autocommit(db.m_db)) {
        m_begun = db.exec("BEGIN IMMEDIATE");
    } else {
        m_savepoint = "sp" + std::to_string(++db.m_savepointDepth);
        m_begun = db.exec("SAVEPOINT " + m_savepoint);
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
        if (m_db.exec("COMMIT")) return true;
        m_db.exec("ROLLBACK");
        return false;
    }
    --m_db.m_savepointDepth;
    return m_db.exec("RELEASE " + m_savepoint);
}

void Database::Tx::rollback() {
    if (!m_begun || m_done) return;
    m_done = true;
    if (m_savepoint.empty()) {
        m_db.exec("ROLLBACK");
    } else {
        --m_db.m_savepointDepth;
        m_db.exec("ROLLBACK TO " + m_savepoint);
        m_db.exec("RELEASE " + m_savepoint);
    }
}
