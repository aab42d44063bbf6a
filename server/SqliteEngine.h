#pragma once

#include "server/SqlEngine.h"

// The embedded default: one SQLite file in WAL mode.
class SqliteEngine : public SqlEngine {
public:
    ~SqliteEngine() override;
    /// Opens (creating) the file with WAL, synchronous=FULL, foreign keys and a busy timeout.
    static std::unique_ptr<SqliteEngine> open(const std::string& path, std::string& error);

    std::unique_ptr<SqlCursor> prepare(std::string_view sql) override;
    bool exec(const std::string& sql, std::string& error) override;
    int64_t lastInsertId() override;
    int changes() override;
    int64_t totalChanges() override;
    bool autocommit() override;
    std::string lastError() override;
    const std::vector<std::string>& beginSql(TxScope scope) const override;
    const std::vector<std::string>& endSql(TxScope scope) const override;
    const char* tableExistsSql() const override {
        return "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?";
    }
    sqlite3* sqliteHandle() override { return m_db; }

private:
    explicit SqliteEngine(sqlite3* db) : m_db(db) {}
    sqlite3* m_db;
};
