#pragma once

#include <cstdint>
#include <string>

class Database;

// A row of the players table (the "accounts" area, see server/schema/README.md).
struct PlayerRecord {
    int64_t id = 0;
    std::string token;  // "useridshare": secret, never logged or shown to others
    int64_t publicId = 0;
    std::string kind;  // "visitor" or "wechat"
    std::string deviceId, openid, nickname, headimg, sex;
    std::string country, province, city;
    int64_t money = 0, diamond = 0, dan = 1, star = 0, score = 0;
    int64_t lv = 1, exp = 0, vip = 0, unlockDan = 1;
    int64_t createdAt = 0, lastLogin = 0;
};

// The players table: creation, lookup by login id or token, and the checked balance moves
// that every area uses (a balance never goes below zero).
class Accounts {
public:
    static constexpr int64_t kStartMoney = 2000;
    static constexpr int64_t kStartDiamond = 20;

    /// Creates or upgrades the "accounts" area tables (players, dan_tiers, ...).
    static bool migrate(Database& db);

    /// The player id of a "useridshare" token, 0 when unknown or empty.
    static int64_t playerForToken(Database& db, const std::string& token);
    static bool load(Database& db, int64_t playerId, PlayerRecord& out);
    static int64_t publicIdOf(Database& db, int64_t playerId);
    /// The public id of a "useridshare" token, 0 when unknown or empty.
    static int64_t publicIdForToken(Database& db, const std::string& token);

    /// The account a login id signs in to, with its kind: "wechat" for an openid the WeChat
    /// sign-in knows, else "visitor" (a device id). 0 when there is no such account yet, and
    /// also (with `kind` left empty) on a database failure.
    static int64_t findForLogin(Database& db, const std::string& loginId, std::string& kind);
    /// Finds the account of a login id (WeChat openid or device id), creating it when new.
    /// `created` tells whether it was made now. Returns 0 on a database failure.
    static int64_t findOrCreate(Database& db, const std::string& loginId, const std::string& kind,
                                int64_t nowMillis, bool& created);

    /// Adds `delta` (may be negative) to the coins; false, and nothing changes, when the
    /// balance would drop below zero or the player is unknown.
    static bool addMoney(Database& db, int64_t playerId, int64_t delta);
    static bool addDiamond(Database& db, int64_t playerId, int64_t delta);
    static int64_t money(Database& db, int64_t playerId);
    static int64_t diamond(Database& db, int64_t playerId);

    /// 32 lower-case hex characters from the system's random source.
    static std::string newToken();
};
