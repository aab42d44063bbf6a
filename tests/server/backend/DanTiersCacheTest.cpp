/*
 * Changes one tier's price in every way the table can change and reads it back through DanTiers
 * after each step. Each step writes a value not used before, so a stale copy shows up as the
 * previous number. The steps build on one another and must stay in this order.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "server/Accounts.h"
#include "server/DanTiers.h"
#include "server/Database.h"
#include "server/ServerLog.h"

// The tiers are kept between logins; every way the table can change must still show.
TEST(DanTiersCache, SeesMigrationsOtherConnectionsAndNeverKeepsRolledBackRows) {
    char tmpl[] = "/tmp/vd-dantiers-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/db.sqlite";
    ServerLog::setQuiet(true);
    {
        Database db;
        std::string error;
        ASSERT_TRUE(db.open(path, error)) << error;
        ASSERT_TRUE(Accounts::migrate(db));
        // Reads the first tier afresh on each call; -1 stands for an empty table.
        auto pkmoney1 = [&] {
            auto tiers = DanTiers::all(db);
            return tiers.empty() ? int64_t{-1} : tiers.front().pkmoney;
        };
        auto tiers = DanTiers::all(db);
        ASSERT_EQ(tiers.size(), 9u);
        EXPECT_EQ(tiers.back().name, "翰林");
        EXPECT_EQ(DanTiers::all(db).back().winMoney, 2160);

        {
            Database::Tx tx(db);
            ASSERT_TRUE(db.exec("UPDATE dan_tiers SET pkmoney = 1 WHERE dan = 1"));
            EXPECT_EQ(pkmoney1(), 1);  // read inside the transaction, then undone
            tx.rollback();
        }
        // The 1 read inside the transaction must not outlive the rollback.
        EXPECT_EQ(pkmoney1(), 100);

        ASSERT_TRUE(db.exec("UPDATE dan_tiers SET pkmoney = 2 WHERE dan = 1"));
        EXPECT_EQ(pkmoney1(), 2);

        // A plain SQLite handle bypasses the Database class, so nothing in this process announces
        // the change.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 2000);
        EXPECT_EQ(sqlite3_exec(other, "UPDATE dan_tiers SET pkmoney = 3 WHERE dan = 1", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);
        EXPECT_EQ(pkmoney1(), 3);

        Database second;
        ASSERT_TRUE(second.open(path, error)) << error;
        EXPECT_EQ(DanTiers::all(second).front().pkmoney, 3);
        ASSERT_TRUE(second.exec("UPDATE dan_tiers SET pkmoney = 4 WHERE dan = 1"));
        // Written through the second connection but read through the first, which last saw 3.
        EXPECT_EQ(pkmoney1(), 4);
        EXPECT_EQ(DanTiers::all(second).front().pkmoney, 4);
    }
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}
