/*
 * Checks the country and province rank lists and the one-time choice of a home region, all through
 * /buy requests. Players get their rank and region by SQL, and the replies are compared with
 * public ids read from the same database. The region test writes its own area list into the data
 * folder, which the server uses to judge a province and city pair.
 */
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>

#include "tests/server/economy/EconomyFixture.h"

namespace {

class Ranks : public EconomyFixture {
protected:
    // The device name also becomes the nickname and the end of the picture address, so a row can
    // be traced to its player. The values are pasted into the SQL, so they must not contain
    // quotes.
    int64_t ranked(const std::string& device, int dan, int star, const std::string& province,
                   const std::string& city) {
        int64_t p = newPlayer(device);
        sql("UPDATE players SET nickname = '" + device + "', dan = " + std::to_string(dan) +
            ", star = " + std::to_string(star) + ", province = '" + province + "', city = '" +
            city + "', headimg = 'http://img/" + device + "' WHERE id = " + std::to_string(p));
        return p;
    }
    int64_t publicId(int64_t p) {
        return scalar("SELECT public_id FROM players WHERE id = " + std::to_string(p));
    }
};

TEST_F(Ranks, CountryAndProvinceListsShowPublicIdsInRankOrder) {
    int64_t a = ranked("a", 3, 1, "江苏", "南京");
    int64_t b = ranked("b", 5, 0, "浙江", "杭州");
    int64_t c = ranked("c", 3, 2, "江苏", "");
    int64_t d = ranked("d", 1, 0, "", "");

    rapidjson::Document r = post("/buy", "type=getrank&userid=" + token(a) + "&page=1" + logTime());
    ASSERT_TRUE(r["ranks_3"].IsArray());
    ASSERT_EQ(r["ranks_3"].Size(), 4u);
    // b leads with dan 5. c and a both have dan 3, so their stars decide, 2 before 1, and d with
    // dan 1 comes last.
    const int64_t order[] = {b, c, a, d};
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
        const rapidjson::Value& row = r["ranks_3"][i];
        EXPECT_EQ(str(row, "userid"), std::to_string(publicId(order[i])));
        EXPECT_EQ(str(row, "i"), std::to_string(i + 1));
    }
    // c has no city, which the list shows as "0".
    EXPECT_EQ(str(r["ranks_3"][1], "city"), "0");
    EXPECT_EQ(str(r["ranks_3"][0], "nickname"), "b");
    EXPECT_EQ(str(r["ranks_3"][0], "headimgurl"), "http://img/b");
    EXPECT_EQ(str(r["myranks_3"], "i"), "3");
    // No token anywhere in the reply.
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    // Writes the whole reply back to text, so a token is found under whatever key it might appear.
    r.Accept(writer);
    for (int64_t p : {a, b, c, d})
        EXPECT_EQ(std::string(text.GetString()).find(token(p)), std::string::npos);

    r = post("/buy", "type=getrank2&userid=" + token(a) + "&page=1" + logTime());
    ASSERT_EQ(r["ranks_2"].Size(), 2u);
    EXPECT_EQ(str(r["ranks_2"][0], "userid"), std::to_string(publicId(c)));
    // The province list holds c and a, so a, third in the country, is second here.
    EXPECT_EQ(str(r["myranks_2"], "i"), "2");

    // Without a home region there is no province list.
    r = post("/buy", "type=getrank2&userid=" + token(d) + "&page=1" + logTime());
    EXPECT_EQ(r["ranks_2"].Size(), 0u);
    EXPECT_FALSE(r["myranks_2"].HasMember("i"));
}

TEST_F(Ranks, HomeRegionIsSetOnceAndMustBeKnown) {
    {
        // The block closes the file, and so flushes it, before the first request. A city's pid
        // names its province's areaid: 南京 has pid 1 and belongs to 江苏. The last entry is no
        // object, and the valid ones must still work beside it.
        std::ofstream area(m_dir + "/aera.json");
        area
            << R"([{"areaid":"1","areaname":"江苏","pid":"0"},{"areaid":"2","areaname":"南京","pid":"1"},)"
               R"({"areaid":"3","areaname":"浙江","pid":"0"},{"areaid":"4","areaname":"杭州","pid":"3"},"bad"])";
    }
    int64_t p = newPlayer("dev-area");
    auto add = [&](const std::string& province, const std::string& city) {
        rapidjson::Document r =
            post("/buy", "type=addarea&userid=" + token(p) + "&practice=" + province +
                             "&city=" + city + logTime());
        // Tells a JSON boolean from the text "true", which would come back as "<not bool>".
        return r.HasMember("state") && r["state"].IsBool()
                   ? (r["state"].GetBool() ? "true" : "false")
                   : "<not bool>";
    };
    struct Case {
        const char* name;
        const char* province;
        const char* city;
    } refused[] = {
        {"city of another province", "江苏", "杭州"},
        {"unknown province", "火星", "南京"},
        {"empty city", "江苏", ""},
        {"the unset marker", "0", "0"},
    };
    for (const Case& c : refused) {
        std::string before = snapshot();
        EXPECT_STREQ(add(c.province, c.city), "false") << c.name;
        // The snapshot includes province and city, so a region stored despite the refusal would
        // show.
        EXPECT_EQ(snapshot(), before) << c.name;
    }
    EXPECT_STREQ(add("江苏", "南京"), "true");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM players WHERE province = '江苏' AND city = '南京'"), 1);
    std::string before = snapshot();
    // A valid pair by the area list, so it is refused because a region is already set.
    EXPECT_STREQ(add("浙江", "杭州"), "false");
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
