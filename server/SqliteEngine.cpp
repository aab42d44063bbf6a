/*
 * Runs the engine interface on one SQLite connection: open creates and configures it, prepare
 * compiles a statement and hands it out as a cursor, and the other calls go almost straight to the
 * C API. Failures in prepare and step are logged here, while open and exec pass their reason back
 * in the error string. The connection has no mutex of its own, so callers must serialise all
 * calls, those on cursors included.
 */
#include "server/SqliteEngine.h"

#include <sqlite3.h>

#include "server/ServerLog.h"

namespace {

class SqliteCursor : public SqlCursor {
public:
    explicit SqliteCursor(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~SqliteCursor() override { sqlite3_finalize(m_stmt); }

    bool bindInt(int idx, int64_t value) override { return sqlite3_bind_int64(m_stmt, idx, value) == SQLITE_OK; }
    bool bindDouble(int idx, double value) override { return sqlite3_bind_double(m_stmt, idx, value) == SQLITE_OK; }
    bool bindText(int idx, const std::string& value) override {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's string may
        // be gone before step. The explicit length keeps embedded zero bytes.
        return sqlite3_bind_text(m_stmt, idx, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    bool bindNull(int idx) override { return sqlite3_bind_null(m_stmt, idx) == SQLITE_OK; }

    Step step() override {
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return Step::Row;
        if (rc == SQLITE_DONE) return Step::Done;
        ServerLog::error("sql step failed: " + std::string(sqlite3_errmsg(sqlite3_db_handle(m_stmt))));
        return Step::Error;
    }

    int64_t columnInt(int col) const override { return sqlite3_column_int64(m_stmt, col); }
    double columnDouble(int col) const override { return sqlite3_column_double(m_stmt, col); }
    std::string columnText(int col) const override {
        // Fetch the text before its byte count: this call may convert the value to UTF-8, and the
        // count must be of the converted form. NULL comes out as an empty string, so only
        // columnIsNull tells the two apart.
        const unsigned char* text = sqlite3_column_text(m_stmt, col);
        if (!text) return {};
        return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)));
    }
    bool columnIsNull(int col) const override { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

    void reset() override {
        // Resetting alone keeps the old bindings, hence the separate clear.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt* m_stmt;
};

}  // namespace

std::unique_ptr<SqliteEngine> SqliteEngine::open(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    // Every use of the connection holds the Database lock already, so SQLite's own connection
    // mutex, taken and released on each call down to every column read, would only repeat it.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        // A failed open usually still yields a handle that must be closed, after its message has
        // been read; closing null does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // From here the engine owns the handle, so the failing return below closes it too.
    std::unique_ptr<SqliteEngine> engine(new SqliteEngine(db));
    sqlite3_busy_timeout(db, 5000);
    std::string why;
    // SQLite keeps foreign_keys per connection, not in the file, so it has to be set on each open.
    if (!engine->exec("PRAGMA journal_mode=WAL", why) || !engine->exec("PRAGMA synchronous=FULL", why) ||
        !engine->exec("PRAGMA foreign_keys=ON", why)) {
        error = "cannot configure database " + path + ": " + why;
        return nullptr;
    }
    return engine;
}

// With close_v2, a cursor that outlives the engine keeps the connection alive until it is
// finalized.
SqliteEngine::~SqliteEngine() { sqlite3_close_v2(m_db); }

std::unique_ptr<SqlCursor> SqliteEngine::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because a string_view need not end in a zero byte. Only the first
    // statement of the text is compiled.
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        ServerLog::error("sql prepare failed: " + std::string(sqlite3_errmsg(m_db)));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return std::make_unique<SqliteCursor>(stmt);
}

bool SqliteEngine::exec(const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : "?";
        sqlite3_free(message);
        return false;
    }
    return true;
}

int64_t SqliteEngine::lastInsertId() { return sqlite3_last_insert_rowid(m_db); }
int SqliteEngine::changes() { return sqlite3_changes(m_db); }
int64_t SqliteEngine::totalChanges() { return sqlite3_total_changes64(m_db); }
bool SqliteEngine::autocommit() { return sqlite3_get_autocommit(m_db) != 0; }
std::string SqliteEngine::lastError() { return sqlite3_errmsg(m_db); }

const std::vector<std::string>& SqliteEngine::beginSql(TxScope) const {
    // The write lock from the start: one writer at a time, and no deadlock on upgrade.
    static const std::vector<std::string> kBegin{"BEGIN IMMEDIATE"};
    return kBegin;
}

const std::vector<std::string>& SqliteEngine::endSql(TxScope) const {
    // Commit or rollback already drops SQLite's write lock, so nothing is left to free.
    static const std::vector<std::string> kNone;
    return kNone;
}
