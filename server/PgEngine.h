#pragma once

#include <string>
#include <unordered_map>

#include "server/SqlEngine.h"

struct pg_conn;

// PostgreSQL through libpq. Several processes may share the database. Request batches run
// SERIALIZABLE, so a read-then-write (a purchase, say) that races one on another connection
// fails with a serialization failure or deadlock instead of losing an update, and Database
// runs it again: batches of all processes write side by side. The other transactions (a
// match result, migrations, the import) have no one to run them again, so they never
// conflict: they hold an exclusive session advisory lock that every batch holds shared, and
// run alone. The lock is taken before BEGIN, so a batch's snapshot sees what they wrote.
class PgEngine : public SqlEngine {
public:
    ~PgEngine() override;
    static std::unique_ptr<PgEngine> open(const std::string& url, std::string& error);

    std::unique_ptr<SqlCursor> prepare(std::string_view sql) override;
    bool exec(const std::string& sql, std::string& error) override;
    int64_t lastInsertId() override { return m_lastInsertId; }
    int changes() override { return m_changes; }
    int64_t totalChanges() override { return m_totalChanges; }
    bool autocommit() override;
    std::string lastError() override { return m_error; }
    const std::vector<std::string>& beginSql(TxScope scope) const override;
    const std::vector<std::string>& endSql(TxScope scope) const override;
    uint64_t conflicts() const override { return m_conflicts; }
    const char* tableExistsSql() const override {
        return "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?";
    }

private:
    friend class PgCursor;
    explicit PgEngine(pg_conn* conn) : m_conn(conn) {}
    // The identity column of each table, whose new value an INSERT returns for lastInsertId.
    void loadIdentityColumns();
    std::string identityColumnOf(const std::string& insertSql) const;

    pg_conn* m_conn;
    std::unordered_map<std::string, std::string> m_identity;
    int64_t m_lastInsertId = 0;
    int m_changes = 0;
    int64_t m_totalChanges = 0;
    uint64_t m_conflicts = 0;
    uint64_t m_prepared = 0;  // names the server's prepared statements
    std::string m_error;
};
