/*
 * Checks the rank index against a slow but plain count over the players table. The fixture opens a
 * new SQLite file and migrates it, rows are then inserted, updated, deleted and changed in a
 * rolled-back transaction, and after each stage the place of each player is computed both ways.
 * The index is given no explicit refresh between a change and the check, so it has to follow plain
 * SQL on the table.
 */
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "server/Accounts.h"
#include "server/Database.h"
#include "server/RankIndex.h"
#include "server/ServerLog.h"
#include "server/Statement.h"

namespace {

class RankIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vd-rankindex-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ServerLog::setQuiet(true);
        std::string error;
        ASSERT_TRUE(m_db.open(m_dir + "/db.sqlite", error)) << error;
        ASSERT_TRUE(Accounts::migrate(m_db));
    }
    // The database is closed first, so its files are no longer in use when the folder is removed.
    void TearDown() override {
        m_db.close();
        ASSERT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0);
    }

    // Adds one player. ?1 fills both token and device_id, so public id 255 gets "t255" in each and
    // rows stay distinct as long as the ids do.
    void add(int64_t publicId, int64_t dan, int64_t star, int64_t score, const std::string& province) {
        Statement st(m_db, "INSERT INTO players(token, public_id, kind, device_id, dan, star, score, province, "
                           "created_at, last_login) VALUES(?1, ?2, 'visitor', ?1, ?3, ?4, ?5, ?6, 0, 0)");
        st.bind(1, "t" + std::to_string(publicId)).bind(2, publicId).bind(3, dan).bind(4, star).bind(5, score);
        st.bind(6, province);
        ASSERT_TRUE(st.run());
    }

    // Every player's place from the index against a count over the whole table.
    void expectEveryPlaceExact(const char* when) {
        SCOPED_TRACE(when);
        Statement all(m_db, "SELECT public_id, dan, star, score, province FROM players");
        int checked = 0;
        while (all.step()) {
            const int64_t id = all.columnInt(0), dan = all.columnInt(1), star = all.columnInt(2),
                          score = all.columnInt(3);
            const std::string province = all.columnText(4);
            // An empty province and "0" both count as having none: such a player has a place in
            // the overall ranking, scope "", but in no province.
            const bool ranked = province != "" && province != "0";
            for (const std::string& scope : ranked ? std::vector<std::string>{"", province} : std::vector<std::string>{""}) {
                // Row values order ascending; the rank order is dan, star, score descending.
                Statement brute(m_db, "SELECT COUNT(*) + 1 FROM players WHERE (?1 = '' OR province = ?1) AND "
                                      "(-dan, -star, -score, public_id) < (-?2, -?3, -?4, ?5)");
                // With dan 2, star 0, score 0 the row becomes (-2, 0, 0, id), which sorts before
                // (-1, -2, -1, id): dan decides before star and score. When all three tie, the
                // lower public id comes first. The added 1 makes the best player's place 1, not 0.
                brute.bind(1, scope).bind(2, dan).bind(3, star).bind(4, score).bind(5, id);
                ASSERT_TRUE(brute.step());
                EXPECT_EQ(RankIndex::position(m_db, scope, dan, star, score, id), brute.columnInt(0))
                    << "player " << id << " in '" << scope << "'";
                ++checked;
            }
        }
        // Without this, an empty table would pass with nothing compared.
        EXPECT_GT(checked, 0);
    }

    std::string m_dir;
    Database m_db;
};

// Ties in every column, ids on both sides of each block edge (2^8, 2^16, 2^24, 2^32), and
// every change a player row can go through after its insert.
TEST_F(RankIndexTest, EveryPlaceMatchesACountThroughInsertsUpdatesAndDeletes) {
    // The fixed seed gives the same random sequence on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* provinces[] = {"", "0", "江苏", "浙江"};
    const int64_t edges[] = {255, 256, 257, 65535, 65536, 65537, 16777215, 16777216, (int64_t{1} << 32) - 1,
                             int64_t{1} << 32, (int64_t{1} << 32) + 1, (int64_t{1} << 39) + 3};
    // The 300 random players take ids 100001 to 100300, which lie between the edge ids 65537 and
    // 16777215 and so cannot collide with them.
    int64_t next = 100001;
    // Three dans, three stars and two scores give just 18 combinations for 300 players, so many
    // tie and the public id has to settle their order.
    for (int i = 0; i < 300; ++i)
        add(next++, 1 + static_cast<int64_t>(rng() % 3), static_cast<int64_t>(rng() % 3), static_cast<int64_t>(rng() % 2),
            provinces[rng() % 4]);
    for (int64_t id : edges) add(id, 1, 0, 0, provinces[id % 4]);
    expectEveryPlaceExact("after inserts");

    ASSERT_TRUE(m_db.exec("UPDATE players SET dan = dan + 1, star = 0 WHERE public_id % 7 = 0"));
    // Gives a province to players who had none, so they enter a province ranking they were not
    // part of before.
    ASSERT_TRUE(m_db.exec("UPDATE players SET province = '江苏' WHERE province IN ('', '0') AND public_id % 5 = 0"));
    // Moves players from one province ranking to another and changes their star in the same
    // statement, so the old entry has to go under its old values.
    ASSERT_TRUE(m_db.exec("UPDATE players SET province = '浙江', star = star + 1 WHERE province = '江苏' AND "
                          "public_id % 11 = 0"));
    ASSERT_TRUE(m_db.exec("UPDATE players SET money = money + 1"));  // no rank column: no change
    // 65536 is not a multiple of 13 and is named so that an id on a block edge goes while its
    // neighbours 65535 and 65537 stay.
    ASSERT_TRUE(m_db.exec("DELETE FROM players WHERE public_id % 13 = 0 OR public_id = 65536"));
    expectEveryPlaceExact("after updates and deletes");

    {
        // The rollback has to undo the index together with the rows. If the index kept the dan 9
        // entries, the places after this block would differ from the count.
        Database::Tx tx(m_db);
        ASSERT_TRUE(m_db.exec("UPDATE players SET dan = 9 WHERE public_id % 3 = 0"));
        tx.rollback();
    }
    expectEveryPlaceExact("after a rolled-back change");
}

}  // namespace
