/*
 * Wraps a pooled cursor for the time the database lock is held. Errors are sticky: a failed
 * prepare, bind or step sets m_failed, so chained binds need no checks and the caller asks run or
 * failed at the end.
 */
#include "server/Statement.h"

#include "server/Database.h"
#include "server/SqlEngine.h"

// The lock is taken in the initialiser list, before the open check and the pool are touched.
Statement::Statement(Database& db, std::string_view sql) : m_db(db), m_lock(db.mutex()) {
    if (db.isOpen()) m_stmt = db.acquireStatement(sql, m_pool, m_epoch);
    if (!m_stmt) m_failed = true;
}

// The body runs before the members are destroyed, so the cursor returns to its pool with the lock
// still held.
Statement::~Statement() { m_db.releaseStatement(m_pool, std::move(m_stmt), m_epoch); }

Statement& Statement::bind(int idx, int64_t value) {
    if (m_stmt && !m_stmt->bindInt(idx, value)) m_failed = true;
    return *this;
}

Statement& Statement::bind(int idx, double value) {
    if (m_stmt && !m_stmt->bindDouble(idx, value)) m_failed = true;
    return *this;
}

Statement& Statement::bind(int idx, const std::string& value) {
    if (m_stmt && !m_stmt->bindText(idx, value)) m_failed = true;
    return *this;
}

Statement& Statement::bind(int idx, std::nullptr_t) {
    if (m_stmt && !m_stmt->bindNull(idx)) m_failed = true;
    return *this;
}

bool Statement::step() {
    // A failed bind stops the query from running with a missing parameter.
    if (!m_stmt || m_failed) return false;
    SqlCursor::Step rc = m_stmt->step();
    if (rc == SqlCursor::Step::Row) return true;
    if (rc == SqlCursor::Step::Error) m_failed = true;
    return false;
}

bool Statement::run() {
    while (step()) {
    }
    return !m_failed;
}

int64_t Statement::columnInt(int col) const { return m_stmt ? m_stmt->columnInt(col) : 0; }

double Statement::columnDouble(int col) const { return m_stmt ? m_stmt->columnDouble(col) : 0.0; }

std::string Statement::columnText(int col) const { return m_stmt ? m_stmt->columnText(col) : std::string(); }

bool Statement::columnIsNull(int col) const { return !m_stmt || m_stmt->columnIsNull(col); }

void Statement::reset() {
    if (!m_stmt) return;
    m_stmt->reset();
    m_failed = false;
}
