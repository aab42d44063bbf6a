#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Database;

// One dan tier of the "dan_tiers" table (sent to the client as "pklist").
struct DanTier {
    int dan = 0;
    std::string name;
    int stars = 0;         // stars that fill the tier
    int64_t pkmoney = 0;   // coins a match costs to enter
    int64_t winMoney = 0;  // coins a won match pays
};

// Read access to the dan tiers (dans 1..9), which the accounts area creates and seeds; only
// its migrations write them.
class DanTiers {
public:
    static constexpr int kMinDan = 1;
    static constexpr int kMaxDan = 9;

    static std::vector<DanTier> all(Database& db);
    /// False when `dan` has no tier.
    static bool find(Database& db, int dan, DanTier& out);
};
