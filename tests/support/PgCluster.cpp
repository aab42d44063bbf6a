/*
 * Runs one throwaway PostgreSQL server for the whole test program and hands out an empty schema
 * for each request, which is far cheaper than a server per test. A fixture calls
 * TestDatabase::fresh, which reaches the cluster through shared(); the first such call starts the
 * server, and later calls reuse it or repeat the same failure. The static owner's destructor stops
 * the server at program exit. An owner file with the process id lets a later program recognise and
 * clear a cluster whose program died.
 */
#include "tests/support/PgCluster.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <libpq-fe.h>

namespace {

std::string findBinDir() {
    if (const char* dir = std::getenv("VD_PG_BINDIR")) return dir;
    std::error_code ec;
    // Debian keeps the server programs out of PATH, one folder per major version.
    std::string best;
    // With the error code overload a missing folder gives an empty loop instead of an exception,
    // and the result is then "". Paths are compared as text, so .../16/bin is preferred to
    // .../15/bin.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string bin = entry.path().string() + "/bin";
        if (std::filesystem::exists(bin + "/initdb") && bin > best) best = bin;
    }
    return best;
}

bool execSql(const std::string& url, const std::string& sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult* result = PQexec(conn, sql.c_str());
        // Only a command without a result set counts as success; a SELECT would return false here.
        ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    // libpq needs PQfinish even after a failed connection, to free the connection object.
    PQfinish(conn);
    return ok;
}

}  // namespace

PgCluster* PgCluster::shared(std::string& why) {
    static std::unique_ptr<PgCluster> cluster;
    static bool tried = false;
    static std::string failure;
    // The start is tried once per program. After a failure, later callers get null and the stored
    // reason at once instead of waiting for another attempt.
    if (!tried) {
        tried = true;
        std::unique_ptr<PgCluster> made(new PgCluster);
        if (made->start(failure))
            cluster = std::move(made);
    }
    why = failure;
    return cluster.get();
}

int PgCluster::run(const std::string& command) const {
    const std::string line = m_asPostgres ? "runuser -u postgres -- " + command : command;
    // The redirection sits outside runuser, so the log is opened by the calling user and not by
    // postgres. The result is the shell's status, 0 for success.
    return std::system((line + " >>'" + m_dir + "/setup.log' 2>&1").c_str());
}

// A test program killed before its exit leaves its cluster running: the next one stops it.
void PgCluster::stopOrphans() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
        const std::string dir = entry.path().string();
        if (dir.rfind("/tmp/vd-pg-", 0) != 0 || dir == m_dir) continue;
        std::FILE* f = std::fopen((dir + "/owner").c_str(), "r");
        long owner = 0;
        if (!f) continue;
        const bool read = std::fscanf(f, "%ld", &owner) == 1;
        std::fclose(f);
        // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH proves
        // that it is gone; EPERM means that it runs under another user, so that cluster is left
        // alone, as is a folder with no readable owner.
        if (!read || owner <= 0 || kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
        run("'" + m_binDir + "/pg_ctl' -D '" + dir + "/data' -m immediate -w stop");
        std::filesystem::remove_all(dir, ec);
    }
}

bool PgCluster::start(std::string& why) {
    m_binDir = findBinDir();
    if (m_binDir.empty()) {
        why = "PostgreSQL's server programs (initdb, pg_ctl) are not installed";
        return false;
    }
    char tmpl[] = "/tmp/vd-pg-XXXXXX";
    if (!mkdtemp(tmpl)) {
        why = "cannot make a temporary folder";
        return false;
    }
    m_dir = tmpl;
    // Written before the server starts, so that a cluster left behind by a killed program can be
    // traced to its process.
    if (std::FILE* f = std::fopen((m_dir + "/owner").c_str(), "w")) {
        std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
        std::fclose(f);
    }
    if (geteuid() == 0) {
        const passwd* pg = getpwnam("postgres");
        // mkdtemp makes the folder private to its creator, here root, so postgres could not create
        // its data there without the change of owner.
        if (!pg || chown(m_dir.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
            why = "running as root without a postgres user to run the server as";
            return false;
        }
        m_asPostgres = true;
    }
    // Has to come after m_binDir, m_dir and m_asPostgres are set, because stopping an orphan goes
    // through run(), which uses them.
    stopOrphans();
    // No fsync: the tests want the engine's meaning, not its durability, and CI disks are slow.
    if (run("'" + m_binDir + "/initdb' -D '" + m_dir + "/data' -U vd -A trust -E UTF8 --locale=C --no-sync") != 0) {
        why = "initdb failed (see " + m_dir + "/setup.log)";
        return false;
    }
    // -w waits until the server accepts connections, for up to 60 seconds. The empty
    // listen_addresses turns TCP off, and -k puts the socket in the private folder, so clusters of
    // parallel programs cannot clash over a port.
    if (run("'" + m_binDir + "/pg_ctl' -D '" + m_dir + "/data' -l '" + m_dir + "/server.log' -w -t 60 -o \"-k " +
            m_dir + " -c listen_addresses='' -c fsync=off -c max_connections=200\" start") != 0) {
        why = "pg_ctl start failed (see " + m_dir + "/server.log)";
        return false;
    }
    m_running = true;
    return true;
}

PgCluster::~PgCluster() {
    // The server is stopped before its files are deleted. Immediate mode skips the clean shutdown,
    // which costs nothing as the data is thrown away.
    if (m_running) run("'" + m_binDir + "/pg_ctl' -D '" + m_dir + "/data' -m immediate -w stop");
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

// libpq takes a host that starts with a slash as the folder of a Unix socket.
std::string PgCluster::url() const { return "postgresql:///postgres?host=" + m_dir + "&user=vd"; }

std::string PgCluster::freshDatabase() {
    // Process id and counter make the name, for example t4321_1 and then t4321_2. The leading
    // letter lets it stand in SQL without quotes.
    const std::string schema = "t" + std::to_string(getpid()) + "_" + std::to_string(++m_schemas);
    if (!execSql(url(), "CREATE SCHEMA " + schema)) return {};
    // %3D is an encoded "=", so the server receives -csearch_path=t4321_1. Each connection opened
    // with this URL then finds and creates unqualified tables in that schema.
    return url() + "&options=-csearch_path%3D" + schema;
}

namespace TestDatabase {

bool onPostgres() {
    const char* engine = std::getenv("VD_TEST_DATABASE");
    return engine && std::string(engine) == "postgresql";
}

bool fresh(std::string& url, std::string& why) {
    url.clear();
    if (!onPostgres()) return true;
    PgCluster* cluster = PgCluster::shared(why);
    // shared() has already filled in `why`.
    if (!cluster) return false;
    url = cluster->freshDatabase();
    if (url.empty()) why = "cannot make a schema in the test cluster";
    return !url.empty();
}

}  // namespace TestDatabase
