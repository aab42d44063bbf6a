#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/Database.h"
#include "server/PgDialect.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "tests/support/PgCluster.h"

namespace {

TEST(PgDialect, RewritesWhatSqliteAloneAccepts) {
    struct Case {
        const char* sqlite;
        const char* postgres;
    } cases[] = {
        {"SELECT a FROM t WHERE b = ? AND c = ?", "SELECT a FROM t WHERE b = $1 AND c = $2"},
        {"UPDATE t SET a = ?2 WHERE id = ?1 AND a + ?2 >= 0", "UPDATE t SET a = $2 WHERE id = $1 AND a + $2 >= 0"},
        {"SELECT '?', 'it''s ?' FROM t WHERE a = ?", "SELECT '?', 'it''s ?' FROM t WHERE a = $1"},
        {"INSERT OR IGNORE INTO t(a) VALUES(?)", "INSERT INTO t(a) VALUES($1) ON CONFLICT DO NOTHING"},
        {"INSERT OR IGNORE INTO t(a) VALUES(1); INSERT INTO u(b) VALUES(2)",
         "INSERT INTO t(a) VALUES(1) ON CONFLICT DO NOTHING; INSERT INTO u(b) VALUES(2)"},
        {"CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER NOT NULL, x REAL) WITHOUT ROWID",
         "CREATE TABLE t(id BIGSERIAL PRIMARY KEY, n BIGINT NOT NULL, x DOUBLE PRECISION) "},
        {"SELECT a IS NOT b, a IS NOT NULL, a IS NOT TRUE FROM t",
         "SELECT a IS DISTINCT FROM b, a IS NOT NULL, a IS NOT TRUE FROM t"},
        {"PRAGMA data_version", "SELECT -1"},
        {"CREATE TRIGGER tr AFTER UPDATE OF a ON t WHEN OLD.a IS NOT NEW.a BEGIN\nDELETE FROM u;\nEND;\n",
         "CREATE FUNCTION tr_fn() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN\n\nDELETE FROM u;\nRETURN NULL; END $$;\n"
         "CREATE TRIGGER tr AFTER UPDATE OF a ON t FOR EACH ROW WHEN (OLD.a IS DISTINCT FROM NEW.a) "
         "EXECUTE FUNCTION tr_fn();\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(PgDialect::translate(c.sqlite), c.postgres) << c.sqlite;

    std::vector<bool> used;
    PgDialect::translate("SELECT ?2, ?2 + 1 LIMIT ?4", used);
    EXPECT_EQ(used, (std::vector<bool>{false, true, false, true}));
}

// One engine per run of the program: SQLite on a file, or the private PostgreSQL cluster.
class SharedDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        ServerLog::setQuiet(true);
        std::string why;
        if (!TestDatabase::fresh(m_url, why)) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
        char tmpl[] = "/tmp/vd-engine-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        if (m_url.empty()) m_url = "sqlite:" + m_dir + "/db.sqlite";
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

    std::unique_ptr<Database> open() {
        auto db = std::make_unique<Database>();
        std::string error;
        EXPECT_TRUE(db->open(m_url, error)) << error;
        return db;
    }

    std::string m_url, m_dir;
};

TEST_F(SharedDatabase, ReadThenWriteOnSeveralConnectionsNeverLosesAnUpdate) {
    {
        auto db = open();
        ASSERT_TRUE(db->migrate("counter", {"CREATE TABLE counter(id INTEGER PRIMARY KEY, v INTEGER NOT NULL);"
                                            "INSERT INTO counter(id, v) VALUES(1, 0);"}));
    }
    // Several processes on one database, each adding one by reading the value and writing
    // it back, both in transactions of their own and in request batches: without isolation
    // between them some additions are lost.
    constexpr int kConnections = 4, kAdds = 150;
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int c = 0; c < kConnections; ++c) {
        workers.emplace_back([&] {
            auto db = open();
            auto add = [&db]() -> bool {
                int64_t v = -1;
                {
                    Statement read(*db, "SELECT v FROM counter WHERE id = ?");
                    read.bind(1, 1);
                    if (read.step()) v = read.columnInt(0);
                }
                Statement write(*db, "UPDATE counter SET v = ? WHERE id = 1");
                write.bind(1, v + 1);
                return v >= 0 && write.run();
            };
            for (int i = 0; i < kAdds; ++i) {
                if (i % 2) {
                    db->submit({add, [&failed](bool stored) { failed += stored ? 0 : 1; }});
                    continue;
                }
                Database::Tx tx(*db);
                if (!tx.ok() || !add() || !tx.commit()) ++failed;
            }
            db->flush();
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failed.load(), 0);
    auto db = open();
    Statement total(*db, "SELECT v FROM counter WHERE id = 1");
    ASSERT_TRUE(total.step());
    EXPECT_EQ(total.columnInt(0), kConnections * kAdds);
}

TEST_F(SharedDatabase, InsertIdsChangesAndIgnoredConflictsReadAlikeOnEitherEngine) {
    auto db = open();
    ASSERT_TRUE(db->migrate("things", {"CREATE TABLE things(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                                       "weight REAL NOT NULL DEFAULT 0)"}));
    Statement add(*db, "INSERT OR IGNORE INTO things(name, weight) VALUES(?, ?)");
    add.bind(1, "brush").bind(2, 1.5);
    ASSERT_TRUE(add.run());
    const int64_t first = db->lastInsertId();
    EXPECT_GT(first, 0);
    EXPECT_EQ(db->changes(), 1);
    add.reset();
    add.bind(1, "brush").bind(2, 9.0);
    ASSERT_TRUE(add.run());
    EXPECT_EQ(db->changes(), 0);
    add.reset();
    add.bind(1, "ink").bind(2, 2.25);
    ASSERT_TRUE(add.run());
    // PostgreSQL spends an id on the ignored row too: ids grow but may skip.
    const int64_t second = db->lastInsertId();
    EXPECT_GT(second, first);

    Statement read(*db, "SELECT id, name, weight, weight > 2, NULL FROM things WHERE name = ?1 OR id = ?2 ORDER BY id");
    read.bind(1, "ink").bind(2, first);
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.columnText(1), "brush");
    EXPECT_DOUBLE_EQ(read.columnDouble(2), 1.5);
    EXPECT_EQ(read.columnInt(3), 0);
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.columnInt(0), second);
    EXPECT_EQ(read.columnInt(3), 1);
    EXPECT_TRUE(read.columnIsNull(4));
    EXPECT_FALSE(read.step());
    EXPECT_FALSE(read.failed());

    // A failed statement inside a transaction is undone with it and leaves the connection usable.
    {
        Database::Tx tx(*db);
        Statement bad(*db, "INSERT INTO things(name) VALUES(NULL)");
        EXPECT_FALSE(bad.run());
    }
    Statement count(*db, "SELECT COUNT(*) FROM things");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.columnInt(0), 2);
}

// A failed statement inside a request of a batch: on PostgreSQL it aborts the batch's
// transaction until its savepoint is rolled back, and a COMMIT then would roll back. Whatever
// the engine, a request may be told "stored" only for work that is there afterwards.
TEST_F(SharedDatabase, WorkIsReportedStoredOnlyWhenItIsThere) {
    auto db = open();
    ASSERT_TRUE(db->migrate("notes", {"CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT NOT NULL)"}));
    auto insert = [&db](const char* body) {
        Statement add(*db, "INSERT INTO notes(body) VALUES(?)");
        add.bind(1, std::string(body));
        return add.run();
    };
    const char* bodies[] = {"first", "broken", "later"};
    std::atomic<int> stored[3] = {{-1}, {-1}, {-1}};
    for (int i = 0; i < 3; ++i) {
        db->submit({[&, i] {
                        const bool ok = insert(bodies[i]);
                        if (i == 1) {
                            // It keeps its work although a statement of it failed.
                            Statement bad(*db, "SELECT body FROM no_such_table");
                            EXPECT_FALSE(bad.run());
                        }
                        return ok;
                    },
                    [&stored, i](bool ok) { stored[i] = ok ? 1 : 0; }});
    }
    db->flush();
    auto other = open();
    for (int i = 0; i < 3; ++i) {
        Statement count(*other, "SELECT COUNT(*) FROM notes WHERE body = ?");
        count.bind(1, std::string(bodies[i]));
        ASSERT_TRUE(count.step());
        EXPECT_EQ(count.columnInt(0), stored[i].load()) << bodies[i];
        if (i != 1) {
            EXPECT_EQ(stored[i].load(), 1) << bodies[i];
        }
    }
}

TEST(DatabaseUrl, PicksTheEngineAndNeverEchoesAPassword) {
    ServerLog::setQuiet(true);
    char tmpl[] = "/tmp/vd-url-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::string error;
    {
        Database plain;
        ASSERT_TRUE(plain.open(dir + "/a.sqlite", error)) << error;
        ASSERT_TRUE(plain.exec("CREATE TABLE marks(x INTEGER)"));
    }
    {
        Database prefixed;
        ASSERT_TRUE(prefixed.open("sqlite:" + dir + "/a.sqlite", error)) << error;
        EXPECT_TRUE(prefixed.handle());
        Statement st(prefixed, "SELECT COUNT(*) FROM marks");
        EXPECT_TRUE(st.step());  // the same file as the plain path
    }
    Database pg;
    EXPECT_FALSE(pg.open("postgresql://vd:s3cret@127.0.0.1:1/none?connect_timeout=2", error));
    EXPECT_NE(error.find("PostgreSQL"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
