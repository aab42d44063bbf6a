#pragma once

#include <cstdint>
#include <string>

class Database;

// A player's place in the ranking (higher dan, more stars, higher score, lower public id
// first), country-wide or in a province, read from counts the players table keeps up to
// date through triggers. Each read sums at most a few hundred count rows whatever the
// number of players: counts per (dan, star, score) group, and within a group per block of
// 2^8, 2^16, 2^24 and 2^32 public ids.
class RankIndex {
public:
    /// The migration step that creates the counts, their triggers and the rank orders'
    /// indexes, and fills the counts from the players already there.
    static std::string migrationStep();

    /// 1-based place of the player with these values; `province` empty for the whole
    /// country. 0 when the database cannot be read.
    static int64_t position(Database& db, const std::string& province, int64_t dan, int64_t star, int64_t score,
                            int64_t publicId);
};
