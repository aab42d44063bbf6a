#pragma once

#include <string>

// A private PostgreSQL server for the tests of one program: initdb in a temporary folder,
// reachable only through a Unix socket there, started on first use and stopped (and its
// folder removed) when the program exits.
class PgCluster {
public:
    /// The program's cluster, started on the first call; null when PostgreSQL's programs
    /// are missing or it would not start (`why` says which).
    static PgCluster* shared(std::string& why);

    /// A URL of a schema of its own in the cluster's database, made empty.
    std::string freshDatabase();
    /// The URL of the cluster's database with the default schema.
    std::string url() const;

    ~PgCluster();

private:
    PgCluster() = default;
    bool start(std::string& why);
    // Runs a PostgreSQL program, as the postgres user when we are root (initdb refuses root).
    int run(const std::string& command) const;
    void stopOrphans() const;

    std::string m_dir;
    std::string m_binDir;
    bool m_asPostgres = false;
    bool m_running = false;
    int m_schemas = 0;
};

// Which engine the backend tests run on: PostgreSQL when VD_TEST_DATABASE=postgresql.
namespace TestDatabase {
bool onPostgres();
/// For a fixture's set-up: "" (the SQLite file under the data folder) or a fresh PostgreSQL
/// schema; false with `why` when PostgreSQL is asked for and unavailable.
bool fresh(std::string& url, std::string& why);
}  // namespace TestDatabase
