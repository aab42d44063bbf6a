/*
 * Runs translated statements on one libpq connection. A cursor collects its bound values as text,
 * executes on the first step and hands out the rows of the finished result on later ones. It
 * writes the outcome of each run (last id, change counts, conflicts, error) into its engine and
 * uses the engine's connection until destroyed, so the engine must outlive it. Plain exec also
 * refreshes the map of identity columns, which cursors consult to learn the id an INSERT made.
 */
#include "server/PgEngine.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "server/PgDialect.h"
#include "server/ServerLog.h"

namespace {

// Parameter types as libpq names them; text goes untyped so the server infers it as it
// would a literal.
constexpr Oid kInt8 = 20;
constexpr Oid kFloat8 = 701;
constexpr Oid kText = 25;

// libpq prints notices to stderr unless a processor is set; this one drops them.
void quietNotice(void*, const char*) {}

}  // namespace

// One statement with its values, its result and, once run with parameters, its prepared twin on
// the server. The twin outlives reset(), so a loop of bind, step and reset parses the text once
// while the types stay the same.
class PgCursor : public SqlCursor {
public:
    PgCursor(PgEngine& engine, std::string sql, std::vector<bool> used)
        : m_engine(engine), m_sql(std::move(sql)), m_used(std::move(used)), m_values(m_used.size()),
          m_types(m_used.size(), 0) {}
    // A prepared statement lasts as long as the session, so it would pile up on the server without
    // DEALLOCATE. PQclear accepts null.
    ~PgCursor() override {
        PQclear(m_result);
        if (!m_name.empty()) PQclear(PQexec(m_engine.m_conn, ("DEALLOCATE " + m_name).c_str()));
    }

    bool bindInt(int idx, int64_t value) override { return set(idx, std::to_string(value), kInt8); }
    bool bindDouble(int idx, double value) override {
        char buf[40];
        // 17 significant digits bring any finite double back unchanged: 0.1 travels as
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", value);
        return set(idx, buf, kFloat8);
    }
    bool bindText(int idx, const std::string& value) override { return set(idx, value, 0); }
    bool bindNull(int idx) override {
        if (idx < 1 || static_cast<size_t>(idx) > m_values.size()) return false;
        m_values[static_cast<size_t>(idx - 1)].reset();
        return true;
    }

    // A result in hand means the statement has run, so this only moves on a row. After an error
    // there is none, and the next step executes again.
    Step step() override {
        if (m_result) {
            ++m_row;
            return m_row < PQntuples(m_result) ? Step::Row : Step::Done;
        }
        return execute();
    }

    int64_t columnInt(int col) const override {
        const char* v = value(col);
        if (!v) return 0;
        if (v[0] == 't' && v[1] == '\0') return 1;  // booleans, as SQLite gives them
        return std::strtoll(v, nullptr, 10);
    }
    double columnDouble(int col) const override {
        const char* v = value(col);
        return v ? std::strtod(v, nullptr) : 0.0;
    }
    std::string columnText(int col) const override {
        const char* v = value(col);
        return v ? std::string(v, static_cast<size_t>(PQgetlength(m_result, m_row, col))) : std::string();
    }
    bool columnIsNull(int col) const override { return value(col) == nullptr; }

    // Forgets the values as well: a parameter not bound again goes out as NULL.
    void reset() override {
        PQclear(m_result);
        m_result = nullptr;
        m_row = 0;
        for (auto& v : m_values) v.reset();
        for (auto& t : m_types) t = 0;
    }

private:
    bool set(int idx, std::string value, Oid type) {
        if (idx < 1 || static_cast<size_t>(idx) > m_values.size()) return false;
        m_values[static_cast<size_t>(idx - 1)] = std::move(value);
        m_types[static_cast<size_t>(idx - 1)] = type;
        return true;
    }

    // Null stands for a NULL column and for a position past the rows or columns, so the column
    // readers give 0 or empty text there. The pointer belongs to the result and dies with it.
    const char* value(int col) const {
        if (!m_result || m_row >= PQntuples(m_result) || col >= PQnfields(m_result) ||
            PQgetisnull(m_result, m_row, col))
            return nullptr;
        return PQgetvalue(m_result, m_row, col);
    }

    Step execute() {
        std::string sql = m_sql;
        // An INSERT into a table with an identity key gets RETURNING added, so the new id arrives
        // with the insert and needs no second query.
        const std::string identity = m_engine.identityColumnOf(sql);
        if (!identity.empty()) sql += " RETURNING " + identity;
        if (m_values.empty()) {
            // The simple protocol, which takes several statements (the transaction start).
            m_result = PQexec(m_engine.m_conn, sql.c_str());
        } else {
            // These pointers borrow from m_values, which must stay unchanged until the statement
            // has run.
            std::vector<const char*> values;
            for (const auto& v : m_values) values.push_back(v ? v->c_str() : nullptr);
            // A number the text skips has no context to take a type from: it gets one here.
            for (size_t i = 0; i < m_types.size(); ++i)
                if (!m_used[i] && m_types[i] == 0) m_types[i] = kText;
            // Prepared on the server once, so repeated runs (every request, each row of the
            // import) skip parsing and planning; again if the types or the text changed.
            if (m_name.empty() || m_types != m_preparedTypes || sql != m_preparedSql) {
                if (!m_name.empty()) PQclear(PQexec(m_engine.m_conn, ("DEALLOCATE " + m_name).c_str()));
                // The counter belongs to the engine, so names stay distinct across the
                // connection's cursors: vd1, vd2 and so on.
                m_name = "vd" + std::to_string(++m_engine.m_prepared);
                m_result = PQprepare(m_engine.m_conn, m_name.c_str(), sql.c_str(), static_cast<int>(values.size()),
                                     m_types.data());
                if (PQresultStatus(m_result) != PGRES_COMMAND_OK) {
                    // With the name gone, the destructor won't deallocate a statement the server
                    // never made, and the next run prepares anew.
                    m_name.clear();
                    return fail();
                }
                PQclear(m_result);
                m_preparedTypes = m_types;
                m_preparedSql = sql;
            }
            m_result = PQexecPrepared(m_engine.m_conn, m_name.c_str(), static_cast<int>(values.size()), values.data(),
                                      nullptr, nullptr, 0);
        }
        const ExecStatusType status = PQresultStatus(m_result);
        // A COMMIT of a transaction an error aborted rolls back and still says it succeeded.
        const bool commitRolledBack = m_sql == "COMMIT" && std::string(PQcmdStatus(m_result)) == "ROLLBACK";
        if (commitRolledBack) {
            m_engine.m_error = "the transaction was aborted by an earlier error";
            ServerLog::error("sql step failed: " + m_engine.m_error);
            PQclear(m_result);
            m_result = nullptr;
            return Step::Error;
        }
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return fail();
        // Only writes count, as on SQLite: PostgreSQL gives a SELECT's row count here too.
        const std::string command = PQcmdStatus(m_result);
        // An INSERT of three rows gives "3", one that ON CONFLICT DO NOTHING turned away gives
        // "0". BEGIN and the like give an empty string and leave both counters as they were.
        const char* affected = PQcmdTuples(m_result);
        if (affected[0] != '\0' && (command.rfind("INSERT", 0) == 0 || command.rfind("UPDATE", 0) == 0 ||
                                     command.rfind("DELETE", 0) == 0)) {
            m_engine.m_changes = std::atoi(affected);
            m_engine.m_totalChanges += m_engine.m_changes;
        }
        if (!identity.empty()) {
            // A row skipped on conflict returns nothing, and the id of an earlier insert stays.
            if (PQntuples(m_result) > 0) m_engine.m_lastInsertId = std::strtoll(PQgetvalue(m_result, 0, 0), nullptr, 10);
            m_row = PQntuples(m_result);  // the returned id is ours, not a row of the statement
            return Step::Done;
        }
        m_row = 0;
        return PQntuples(m_result) > 0 ? Step::Row : Step::Done;
    }

    // The message and the SQLSTATE live inside the result, so both are read before it is cleared.
    // An error raised by libpq itself, such as a lost connection, has no SQLSTATE and is logged.
    Step fail() {
        m_engine.m_error = PQresultErrorMessage(m_result);
        const char* state = PQresultErrorField(m_result, PG_DIAG_SQLSTATE);
        // A serialization failure or deadlock is expected under contention: the transaction
        // runs again, so it is no fault to log.
        if (state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0))
            ++m_engine.m_conflicts;
        else
            ServerLog::error("sql step failed: " + m_engine.m_error);
        PQclear(m_result);
        m_result = nullptr;
        return Step::Error;
    }

    PgEngine& m_engine;
    std::string m_sql;
    std::string m_name;  // of the server's prepared statement, once made
    std::vector<Oid> m_preparedTypes;
    std::string m_preparedSql;
    std::vector<bool> m_used;
    std::vector<std::optional<std::string>> m_values;
    // One per placeholder; 0 leaves the type to the server.
    std::vector<Oid> m_types;
    PGresult* m_result = nullptr;
    int m_row = 0;
};

std::unique_ptr<PgEngine> PgEngine::open(const std::string& url, std::string& error) {
    PGconn* conn = PQconnectdb(url.c_str());
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        // Not the URL: it may hold a password.
        error = std::string("cannot open the PostgreSQL database: ") + (conn ? PQerrorMessage(conn) : "out of memory");
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, quietNotice, nullptr);
    std::unique_ptr<PgEngine> engine(new PgEngine(conn));
    // The engine owns the connection by now, so returning early closes it. This first exec also
    // fills the identity map.
    if (!engine->exec("SET client_encoding = 'UTF8'", error)) return nullptr;
    return engine;
}

PgEngine::~PgEngine() { PQfinish(m_conn); }

// Sends nothing yet: an error in the SQL shows up at the cursor's first step.
std::unique_ptr<SqlCursor> PgEngine::prepare(std::string_view sql) {
    std::vector<bool> used;
    std::string translated = PgDialect::translate(sql, used);
    return std::make_unique<PgCursor>(*this, std::move(translated), std::move(used));
}

bool PgEngine::exec(const std::string& sql, std::string& error) {
    PGresult* result = PQexec(m_conn, PgDialect::translate(sql).c_str());
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) error = m_error = PQresultErrorMessage(result);
    PQclear(result);
    // A schema step may have made tables with identity keys.
    if (ok) loadIdentityColumns();
    return ok;
}

// Also false after an error inside a transaction, until that is rolled back.
bool PgEngine::autocommit() { return PQtransactionStatus(m_conn) == PQTRANS_IDLE; }

// COMMIT and ROLLBACK don't release a session lock, so each list needs the matching endSql. That
// has to run once the transaction is over, because an aborted one refuses further commands. Both
// scopes must use the same key, or they would not exclude each other.
const std::vector<std::string>& PgEngine::beginSql(TxScope scope) const {
    static const std::vector<std::string> kBatch{"SELECT pg_advisory_lock_shared(5644)",
                                                 "BEGIN ISOLATION LEVEL SERIALIZABLE"};
    static const std::vector<std::string> kAlone{"SELECT pg_advisory_lock(5644)", "BEGIN"};
    return scope == TxScope::Batch ? kBatch : kAlone;
}

const std::vector<std::string>& PgEngine::endSql(TxScope scope) const {
    static const std::vector<std::string> kBatch{"SELECT pg_advisory_unlock_shared(5644)"};
    static const std::vector<std::string> kAlone{"SELECT pg_advisory_unlock(5644)"};
    return scope == TxScope::Batch ? kBatch : kAlone;
}

// BIGSERIAL gives a column a default of nextval(...), which is what marks it here. The query goes
// straight to PQexec, since exec would call this method again. If it fails, the previous map
// stays.
void PgEngine::loadIdentityColumns() {
    PGresult* result = PQexec(m_conn,
                              "SELECT table_name, column_name FROM information_schema.columns "
                              "WHERE table_schema = current_schema() AND column_default LIKE 'nextval(%'");
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
        m_identity.clear();
        for (int row = 0; row < PQntuples(result); ++row) m_identity[PQgetvalue(result, row, 0)] = PQgetvalue(result, row, 1);
    }
    PQclear(result);
}

// "INSERT INTO poems(collection, ...)" yields table poems and so its column id; verse_lines has no
// such key and yields an empty string. A statement with its own RETURNING is left alone, so its
// rows reach the caller.
std::string PgEngine::identityColumnOf(const std::string& sql) const {
    const std::string prefix = "INSERT INTO ";
    if (sql.compare(0, prefix.size(), prefix) != 0 || sql.find(" RETURNING ") != std::string::npos) return {};
    size_t end = prefix.size();
    while (end < sql.size() && sql[end] != '(' && sql[end] != ' ') ++end;
    auto it = m_identity.find(sql.substr(prefix.size(), end - prefix.size()));
    return it == m_identity.end() ? std::string() : it->second;
}
