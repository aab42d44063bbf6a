#include "server/Statement.h"

#include <sqlite3.h>

#include "server/Database.h"
#include "server/ServerLog.h"

Statement::Statement(Database& db, std::string_view sql) : m_db(db), m_lock(db.mutex()) {
    m_stmt = db.isOpen() ? db.acquireStatement(sql, m_pool) : nullptr;
    if (!m_stmt) m_failed = true;
}

Statement::~Statement() { m_db.releaseStatement(m_pool, m_stmt); }

Statement& Statement::bind(int idx, int64_t value) {
    if (m_stmt && sqlite3_bind_int64(m_stmt, idx, value) != SQLITE_OK) m_failed = true;
    return *this;
}

Statement& Statement::bind(int idx, double value) {
    if (m_stmt && sqlite3_bind_double(m_stmt, idx, value) != SQLITE_OK) m_failed = true;
    return *this;
}

Statement& Statement::bind(int idx, const std::string& value) {
    if (m_stmt && sqlite3_bind_text(m_stmt, idx, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_failed = true;
    return *this;
}

Statement& Statement::bind(int idx, std::nullptr_t) {
    if (m_stmt && sqlite3_bind_null(m_stmt, idx) != SQLITE_OK) m_failed = true;
    return *this;
}

bool Statement::step() {
    if (!m_stmt || m_failed) return false;
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        m_failed = true;
        ServerLog::error("sql step failed: " + std::string(sqlite3_errmsg(m_db.handle())));
    }
    return false;
}

bool Statement::run() {
    while (step()) {
    }
    return !m_failed;
}

int64_t Statement::columnInt(int col) const { return m_stmt ? sqlite3_column_int64(m_stmt, col) : 0; }

double Statement::columnDouble(int col) const { return m_stmt ? sqlite3_column_double(m_stmt, col) : 0.0; }

std::string Statement::columnText(int col) const {
    if (!m_stmt) return {};
    const unsigned char* text = sqlite3_column_text(m_stmt, col);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)));
}

bool Statement::columnIsNull(int col) const {
    return !m_stmt || sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

void Statement::reset() {
    if (!m_stmt) return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_failed = false;
}
