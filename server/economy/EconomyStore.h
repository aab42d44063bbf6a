#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Database;
class JsonArrayBuilder;
class JsonObjectBuilder;

// One catalogue entry (table eco_items).
struct CatalogItem {
    int64_t propid = 0;
    int64_t orderid = 0;
    std::string propname;
    int proptype = 0;
    std::string text, imgurl;
    int quality = 1;
    int64_t money = 0;   // coin price, or the coins credited by a coin bag
    int64_t smoney = 0;  // diamond price
    int64_t maxnum = 0;
    int64_t date = -1;  // -1 counted, else hours
    int64_t prop = 0;
    std::string effect;
    int64_t pid = 0;
    int64_t synthesis = 0;
    int64_t fmoney = 0;
    int status = 0;
    int prostate = 0;

    bool timed() const { return date != -1; }
    bool wearable() const;
};

// What a player holds and wears, shared by every economy handler and by the match server
// (which grants won items and spends worn charges). All calls expect the caller's
// transaction or lock to be held for read-modify-write sequences.
class EconomyStore {
public:
    static bool findItem(Database& db, int64_t propid, CatalogItem& out);
    static std::vector<CatalogItem> catalogue(Database& db);

    /// Pieces of `propid` the player holds (0 when none).
    static int64_t count(Database& db, int64_t playerId, int64_t propid);
    /// The holding row id ("proptouserid") of `propid`, 0 when none.
    static int64_t holdingId(Database& db, int64_t playerId, int64_t propid);
    /// The propid of a holding row of this player, 0 when it is not theirs or gone.
    static int64_t propOfHolding(Database& db, int64_t playerId, int64_t holdingId);
    /// Changes the count by `delta`; false (nothing changed) when the item is unknown or the
    /// count would drop below zero. A count of zero removes the holding.
    static bool addItem(Database& db, int64_t playerId, int64_t propid, int64_t delta);

    /// The (propid, number) pairs a box gives, in propid order.
    static std::vector<std::pair<int64_t, int64_t>> boxContents(Database& db, int64_t boxPropid);
    /// Adds a box's contents to the player; false on a database failure.
    static bool grantBox(Database& db, int64_t playerId, int64_t boxPropid);

    /// Puts one piece of a wearable on: a timed item gains its hours, a counted one its
    /// charges. Returns the worn record's id ("dressupid"), 0 on failure.
    static int64_t wear(Database& db, int64_t playerId, const CatalogItem& item, int64_t nowMillis);
    /// Spends `n` charges of a counted worn item; the record goes when none are left.
    static bool spendWornCharges(Database& db, int64_t playerId, int64_t dressupid, int64_t n);

    /// Creates the player's skills, task slots and box state if they do not exist yet.
    static bool ensurePlayer(Database& db, int64_t playerId);

    /// Catalogue record with the keys the client's "prolist" reads.
    static JsonObjectBuilder catalogueRecord(const CatalogItem& item);
    /// Every catalogue record, in catalogue order: the login's "prolist". Kept per connection
    /// and built again only after eco_items may have changed (a write through this
    /// connection, a schema change, a commit by another connection). Call with the database
    /// lock held; the array stays valid and unchanged until the lock is released.
    static const JsonArrayBuilder& catalogueRecords(Database& db);
    /// The player's holdings with the keys of the login "thispro".
    static JsonArrayBuilder ownedRecords(Database& db, int64_t playerId);
    /// The player's worn items ("dressup"): timed ones with their remaining seconds;
    /// expired ones are left out.
    static JsonArrayBuilder wornRecords(Database& db, int64_t playerId, int64_t nowMillis);
};
