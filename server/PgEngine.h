#pragma once

#include <string>
#include <unordered_map>

#include "server/SqlEngine.h"

struct pg_conn;

// PostgreSQL through libpq. Several processes may share the database: every outermost
// transaction takes one transaction-scoped advisory lock first, so writers follow each other
// as they do on SQLite and a read-then-write in a transaction (a purchase, say) never races
// one in another process.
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
    bool transactionFailed() override;
    std::string lastError() override { return m_error; }
    const std::string& beginSql() const override;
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
    std::string m_error;
};
