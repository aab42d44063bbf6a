/*
 * Computes a player's place in the ranking by adding up stored counts instead of counting every
 * better player. The table rank_counts holds, for each scope (the empty string for everyone, or a
 * province), the size of each group with equal dan, star and score, and of blocks of public ids
 * within it. migrationStep creates and fills the table and installs triggers that keep it in step
 * with players. position relies on those counts being current and reads single ids only for the
 * last, smallest block.
 */
#include "server/RankIndex.h"

#include "server/Database.h"
#include "server/Statement.h"

namespace {

// Levels 1..4 count blocks of 2^(8 * level) public ids in a group; kGroupLevel the group.
constexpr int kBlockLevels = 4;
constexpr int kGroupLevel = 5;
constexpr int kBitsPerLevel = 8;

// The count rows one player contributes to `scope` (an SQL expression), as one upsert.
std::string addRows(const std::string& scope, const char* row, int delta) {
    std::string sql = "INSERT INTO rank_counts(scope, level, dan, star, score, bucket, n) VALUES ";
    const std::string group = std::string(row) + ".dan, " + row + ".star, " + row + ".score, ";
    for (int level = 1; level <= kGroupLevel; ++level) {
        const std::string bucket = level == kGroupLevel ? std::string("0")
                                                        : std::string(row) + ".public_id >> " +
                                                              std::to_string(kBitsPerLevel * level);
        sql += (level > 1 ? ", (" : "(") + scope + ", " + std::to_string(level) + ", " + group + bucket + ", " +
               std::to_string(delta) + ")";
    }
    return sql + " ON CONFLICT(scope, level, dan, star, score, bucket) DO UPDATE SET n = n + excluded.n;\n";
}

std::string fillRows(const std::string& scope, const std::string& where) {
    std::string sql;
    for (int level = 1; level <= kGroupLevel; ++level) {
        const std::string bucket =
            level == kGroupLevel ? std::string("0") : "public_id >> " + std::to_string(kBitsPerLevel * level);
        // The GROUP BY numbers refer to the first six selected columns, which match the table's
        // primary key, so no key is inserted twice.
        sql += "INSERT INTO rank_counts(scope, level, dan, star, score, bucket, n) SELECT " + scope + ", " +
               std::to_string(level) + ", dan, star, score, " + bucket + ", COUNT(*) FROM players" + where +
               " GROUP BY 1, 2, 3, 4, 5, 6;\n";
    }
    return sql;
}

// Players without a province must stay out of the province rows: their scope would be '', which
// already counts everyone, and they would be counted twice.
const char* const kRanked = "%s.province NOT IN ('', '0')";

std::string ranked(const char* row) {
    std::string s = kRanked;
    return s.replace(s.find("%s"), 2, row);
}

}  // namespace

std::string RankIndex::migrationStep() {
    // IS NOT also compares NULLs properly. An UPDATE OF trigger fires when a column is merely
    // assigned, so this test avoids rewriting counts for unchanged values.
    const std::string changed =
        "(OLD.dan IS NOT NEW.dan OR OLD.star IS NOT NEW.star OR OLD.score IS NOT NEW.score OR "
        "OLD.public_id IS NOT NEW.public_id)";
    // The statements have no IF NOT EXISTS, so this step can run only once per database. Without a
    // rowid the count rows lie in key order, and the block ranges in position become short scans.
    std::string sql = R"SQL(
CREATE TABLE rank_counts(
  scope TEXT NOT NULL,
  level INTEGER NOT NULL,
  dan INTEGER NOT NULL,
  star INTEGER NOT NULL,
  score INTEGER NOT NULL,
  bucket INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(scope, level, dan, star, score, bucket)
) WITHOUT ROWID;
CREATE INDEX players_rank ON players(dan DESC, star DESC, score DESC, public_id);
CREATE INDEX players_province_rank ON players(province, dan DESC, star DESC, score DESC, public_id);
)SQL";
    // Counts the players already present; from then on the triggers carry each change.
    sql += fillRows("''", "");
    sql += fillRows("province", " WHERE " + ranked("players"));
    sql += "CREATE TRIGGER rank_insert AFTER INSERT ON players BEGIN\n" + addRows("''", "NEW", 1) + "END;\n";
    sql += "CREATE TRIGGER rank_insert_province AFTER INSERT ON players WHEN " + ranked("NEW") + " BEGIN\n" +
           addRows("NEW.province", "NEW", 1) + "END;\n";
    sql += "CREATE TRIGGER rank_delete AFTER DELETE ON players BEGIN\n" + addRows("''", "OLD", -1) + "END;\n";
    sql += "CREATE TRIGGER rank_delete_province AFTER DELETE ON players WHEN " + ranked("OLD") + " BEGIN\n" +
           addRows("OLD.province", "OLD", -1) + "END;\n";
    sql += "CREATE TRIGGER rank_update AFTER UPDATE OF dan, star, score, public_id ON players WHEN " + changed +
           " BEGIN\n" + addRows("''", "OLD", -1) + addRows("''", "NEW", 1) + "END;\n";
    // A move between provinces needs two triggers because either side may be unranked: from '' to
    // '3' only the new side fires, from '3' to '0' only the old one.
    const std::string moved = "(" + changed + " OR OLD.province IS NOT NEW.province)";
    sql += "CREATE TRIGGER rank_update_province_old AFTER UPDATE OF dan, star, score, public_id, province ON players "
           "WHEN " + ranked("OLD") + " AND " + moved + " BEGIN\n" + addRows("OLD.province", "OLD", -1) + "END;\n";
    sql += "CREATE TRIGGER rank_update_province_new AFTER UPDATE OF dan, star, score, public_id, province ON players "
           "WHEN " + ranked("NEW") + " AND " + moved + " BEGIN\n" + addRows("NEW.province", "NEW", 1) + "END;\n";
    return sql;
}

int64_t RankIndex::position(Database& db, const std::string& province, int64_t dan, int64_t star, int64_t score,
                            int64_t publicId) {
    // Everyone in a better group, then within my group every block of ids before mine at
    // each level (at most 255 per level), then the ids of my own smallest block before me.
    std::string sql =
        "SELECT (SELECT COALESCE(SUM(n), 0) FROM rank_counts WHERE scope = ?1 AND level = " +
        std::to_string(kGroupLevel) + " AND (dan, star, score) > (?2, ?3, ?4))";
    // For id 66051, level 1 adds blocks 256 and 257 (ids 65536 to 66047), level 2 adds block 0
    // (ids 0 to 65535), and levels 3 and 4 have empty ranges. The last subquery adds ids 66048 to
    // 66050. The levels and that subquery cover 40 bits, so the count is complete for ids below
    // 2^40.
    for (int level = 1; level <= kBlockLevels; ++level) {
        const std::string bits = std::to_string(kBitsPerLevel * level);
        const std::string parentBits = std::to_string(kBitsPerLevel * (level + 1));
        sql += " + (SELECT COALESCE(SUM(n), 0) FROM rank_counts WHERE scope = ?1 AND level = " +
               std::to_string(level) + " AND dan = ?2 AND star = ?3 AND score = ?4 AND bucket >= ((?5 >> " +
               parentBits + ") << " + std::to_string(kBitsPerLevel) + ") AND bucket < (?5 >> " + bits + "))";
    }
    sql += " + (SELECT COUNT(*) FROM players WHERE ";
    // With no province the condition is simply true and everyone in the group is counted.
    sql += province.empty() ? "?1 = '' AND " : "province = ?1 AND ";
    sql += "dan = ?2 AND star = ?3 AND score = ?4 AND public_id >= ((?5 >> 8) << 8) AND public_id < ?5)";
    Statement st(db, sql);
    st.bind(1, province).bind(2, dan).bind(3, star).bind(4, score).bind(5, publicId);
    // The sum counts those ahead, hence the 1 added; equal players are ordered by lower public id.
    // 0 means the query gave no row. The values need not belong to an existing player.
    return st.step() ? st.columnInt(0) + 1 : 0;
}
