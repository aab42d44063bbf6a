#include <memory>
#include <string>

#include "server/Database.h"
#include "server/Json.h"
#include "server/economy/EconomyProfile.h"
#include "server/economy/EconomyStore.h"
#include "tests/server/economy/EconomyFixture.h"

namespace {

// The login reply keeps the catalogue in memory; these pin that a reply is byte for byte the
// one a fresh connection (empty cache) gives, whatever happened to the catalogue before.
class LoginReplyCache : public EconomyFixture {
protected:
    // A whole login over HTTP, as the client sends it.
    std::string loginReply(const std::string& device) {
        post("/login", "type=login&openid=" + device + "&nickname=cache&sex=1&headimgurl=" + logTime());
        EXPECT_EQ(m_lastStatus, 200) << m_lastText;
        return m_lastText;
    }

    // The economy members alone, built in the caller's current transaction (if any).
    std::string members(int64_t player) {
        JsonObjectBuilder reply;
        EconomyProfile::appendLoginMembers(db(), player, m_now, reply);
        return reply.toString();
    }

    // A new server on the same folder: its new connection starts with nothing cached.
    void reconnect() { restartServer(); }

    // The prolist built straight from the table, without any cache.
    std::string freshProlist() {
        JsonArrayBuilder records;
        for (const CatalogItem& item : EconomyStore::catalogue(db()))
            records.push(EconomyStore::catalogueRecord(item));
        return records.toString();
    }

    std::string prolistOf(const std::string& reply) {
        rapidjson::Document doc;
        doc.Parse(reply.c_str());
        JsonArrayBuilder copy;
        if (!doc.HasParseError() && doc.HasMember("prolist"))
            for (const auto& e : doc["prolist"].GetArray()) {
                JsonObjectBuilder o;
                for (const auto& m : e.GetObject()) o.set(m.name.GetString(), m.value.GetString());
                copy.push(o);
            }
        return copy.toString();
    }
};

TEST_F(LoginReplyCache, WarmReplyEqualsColdReplyAndTheUncachedCatalogue) {
    loginReply("cache-a");  // creates the player
    const std::string warm1 = loginReply("cache-a");
    const std::string warm2 = loginReply("cache-a");
    EXPECT_EQ(warm1, warm2);
    EXPECT_EQ(prolistOf(warm1), freshProlist());
    reconnect();
    EXPECT_EQ(loginReply("cache-a"), warm1);
}

struct CatalogueChange {
    const char* name;
    const char* sql;
};

TEST_F(LoginReplyCache, EveryCatalogueChangeShowsInTheNextReply) {
    const CatalogueChange changes[] = {
        {"price", "UPDATE eco_items SET money = 4321 WHERE propid = 21"},
        {"text", "UPDATE eco_items SET propname = '新名', text = 'x\"y' WHERE propid = 22"},
        {"insert", "INSERT INTO eco_items(propid, orderid, propname, proptype) VALUES(99, 0, '新品', 1)"},
        {"delete", "DELETE FROM eco_items WHERE propid = 17"},
        {"explicit transaction", "BEGIN; UPDATE eco_items SET smoney = 7 WHERE propid = 12; COMMIT"},
        // A rebuilt table loses the watch on the old one; later plain updates must still show.
        {"table rebuilt",
         "PRAGMA foreign_keys=OFF; CREATE TABLE eco_items_new AS SELECT * FROM eco_items; "
         "DROP TABLE eco_items; ALTER TABLE eco_items_new RENAME TO eco_items; "
         "UPDATE eco_items SET quality = 9 WHERE propid = 31"},
    };
    loginReply("cache-b");
    // Each change lands on the catalogue the earlier ones left, with the cache warm.
    for (const CatalogueChange& change : changes) {
        SCOPED_TRACE(change.name);
        const std::string before = loginReply("cache-b");
        sql(change.sql);
        const std::string after = loginReply("cache-b");
        EXPECT_NE(after, before);
        EXPECT_EQ(prolistOf(after), freshProlist());
        // And once more, after a second plain change on the same warm cache.
        sql("UPDATE eco_items SET fmoney = fmoney + 1 WHERE propid = 61");
        const std::string again = loginReply("cache-b");
        EXPECT_EQ(prolistOf(again), freshProlist());
        reconnect();
        EXPECT_EQ(loginReply("cache-b"), again);
    }
}

TEST_F(LoginReplyCache, ChangeRolledBackAfterALoginInsideItsTransactionIsForgotten) {
    const int64_t p = newPlayer("cache-c");
    const std::string original = members(p);
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "savepoint" : "transaction");
        {
            Database::Tx outer(db());
            ASSERT_TRUE(outer.ok());
            std::unique_ptr<Database::Tx> inner;
            if (nested) inner = std::make_unique<Database::Tx>(db());
            sql("UPDATE eco_items SET money = 1 WHERE propid = 31");
            const std::string changed = members(p);
            EXPECT_NE(changed, original);
            EXPECT_EQ(prolistOf(changed), freshProlist());
            if (nested) {
                inner->rollback();
                EXPECT_EQ(members(p), original);
                ASSERT_TRUE(outer.commit());
            }
        }  // not nested: rolled back here
        EXPECT_EQ(members(p), original);
    }
}

TEST_F(LoginReplyCache, ChangeByAnotherConnectionShowsInTheNextReply) {
    const int64_t p = newPlayer("cache-d");
    const std::string before = members(p);
    EXPECT_EQ(members(p), before);
    Database other;
    std::string error;
    ASSERT_TRUE(other.open(m_dir + "/verseduel.sqlite", error)) << error;
    ASSERT_TRUE(other.exec("UPDATE eco_items SET maxnum = 3 WHERE propid = 23"));
    other.close();
    const std::string after = members(p);
    EXPECT_NE(after, before);
    EXPECT_EQ(prolistOf(after), freshProlist());
}

}  // namespace
