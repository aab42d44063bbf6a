/*
 * Checks how a getthispro reply becomes the owned list in GameData, and how item types map to
 * categories and images. The refresh helper sends one request with a button and a follow-up
 * callback, answers it and records what the callback received. Records are rebuilt from the reply
 * plus the catalogue set in SetUp, so tests compare the stored list with both. Lifetime matters as
 * well: the owner passed in decides whether the follow-up still runs.
 */
#include <memory>
#include <string>

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "scenes/items/InventoryRefresh.h"
#include "scenes/items/ItemRecord.h"
#include "tests/support/Harness.h"

namespace {

// Gives nested braces an explicit ValueMap type. The parentheses of the call also keep the commas
// between the entries inside one macro argument when a map is written directly in EXPECT_EQ.
vd::ValueMap map(std::initializer_list<std::pair<const std::string, vd::Value>> entries) {
    return vd::ValueMap(entries);
}

}  // namespace

class InventoryRefreshTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        auto* data = GameData::getInstance();
        data->setUserID("me-01");
        // Id 5 is listed twice on purpose: a lookup must stop at the first entry, or the item
        // would be named "second copy".
        data->setShopProAll({
            vd::Value(map({{"propid", vd::Value("5")}, {"propname", vd::Value("锦囊")}, {"proptype", vd::Value("9")},
                           {"date", vd::Value("-1")}, {"prop", vd::Value("3")}, {"maxnum", vd::Value("99")},
                           {"quality", vd::Value("2")}, {"money", vd::Value("100")}, {"status", vd::Value("1")}})),
            vd::Value(map({{"propid", vd::Value("5")}, {"propname", vd::Value("second copy")}})),
            vd::Value(map({{"propid", vd::Value("8")}, {"propname", vd::Value("铜镜")}, {"proptype", vd::Value("1")}})),
        });
        m_before = {vd::Value(map({{"propid", vd::Value("8")}, {"sdate", vd::Value("x")}}))};
        data->setProAll(m_before);
    }

    // Runs the refresh with a button and a follow-up, answers it, and reports what happened.
    void refresh(long code, const std::string& body) {
        m_button = vd::Button::create();
        m_followUps = 0;
        m_hadThispro = false;
        // Stands in for the screen that asked for the refresh. It has to live until advance(0) has
        // delivered the reply, because the follow-up is skipped once the owner is gone.
        auto owner = std::make_shared<int>(0);
        InventoryRefresh::updateSelfPack(owner, {m_button.get()}, [this](bool hadThispro) {
            ++m_followUps;
            m_hadThispro = hadThispro;
        });
        EXPECT_FALSE(m_button->isEnabled());
        ASSERT_EQ(http().requestCount(), 1u);
        EXPECT_EQ(http().requests()[0].url, "http://127.0.0.1:18080/buy");
        EXPECT_EQ(http().requests()[0].body,
                  "type=getthispro&userid=me-01&logTime" + std::to_string(StringFormat::getMilliSec()));
        // Code 0 means that no reply arrives at all, while 500 is delivered as a reply with an
        // error status.
        if (code == 0) {
            http().failNext("refused");
        } else {
            http().replyNext(code, body);
        }
        advance(0);
        EXPECT_TRUE(m_button->isEnabled());
    }

    vd::ValueVector owned() { return GameData::getInstance()->getProAll(); }

    vd::ValueVector m_before;
    std::shared_ptr<vd::Button> m_button;
    int m_followUps = 0;
    bool m_hadThispro = false;
};

// Five elements give four records, because the plain string is dropped. For id 5 the catalogue
// wins over the reply's "ignored" name, while number and proptouserid come from the reply.
TEST_F(InventoryRefreshTest, OwnedListIsRebuiltFromTheReplyAndTheFirstCatalogueEntry) {
    refresh(200, R"({"thispro":[
        {"propid":"5","proptouserid":"u1","number":"4","propname":"ignored"},
        {"propid":"","proptouserid":"u2","number":"1"},
        {"proptouserid":"u3"},
        {"propid":"77","number":"2"},
        "not an object"]})");
    EXPECT_EQ(m_followUps, 1);
    EXPECT_TRUE(m_hadThispro);
    const vd::ValueVector list = owned();
    ASSERT_EQ(list.size(), 4u);

    const vd::ValueMap& first = list[0].asValueMap();
    EXPECT_EQ(first.at("propname").asString(), "锦囊");
    EXPECT_EQ(first.at("number").asString(), "4");
    EXPECT_EQ(first.at("proptouserid").asString(), "u1");
    EXPECT_EQ(first.at("date").asString(), "-1");
    EXPECT_EQ(first.at("maxnum").asString(), "99");
    EXPECT_EQ(first.count("money"), 0u);  // a catalogue key that is not copied
    EXPECT_EQ(first.count("sdate"), 0u);

    // An empty or missing id, or one not in the catalogue, keeps only what the element had.
    EXPECT_EQ(list[1].asValueMap(), map({{"propid", vd::Value("")}, {"proptouserid", vd::Value("u2")},
                                         {"number", vd::Value("1")}}));
    EXPECT_EQ(list[2].asValueMap(), map({{"proptouserid", vd::Value("u3")}}));
    EXPECT_EQ(list[3].asValueMap(), map({{"propid", vd::Value("77")}, {"number", vd::Value("2")}}));
}

// The flag tells whether the member exists, not whether it was usable: "none" reports true yet
// leaves the one old record, whereas an empty array reports true and clears the list. A 200 with
// an unreadable body still runs the follow-up, with false; a 500 or a lost connection doesn't run
// it.
TEST_F(InventoryRefreshTest, RepliesWithoutAnArrayLeaveTheOwnedList) {
    struct Case {
        const char* name;
        long code;
        const char* body;
        int followUps;
        bool hadThispro;
        size_t ownedAfter;
    } cases[] = {
        {"empty array empties the list", 200, R"({"thispro":[]})", 1, true, 0},
        {"no member", 200, R"({"state":"success"})", 1, false, 1},
        {"member that is not an array", 200, R"({"thispro":"none"})", 1, true, 1},
        {"body that is not JSON", 200, "<html>", 1, false, 1},
        {"body that is not an object", 200, "[1,2]", 1, false, 1},
        {"failed request", 500, R"({"thispro":[]})", 0, false, 1},
        {"no reply", 0, "", 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case empties the list, so the one old record is put back before each pass.
        GameData::getInstance()->setProAll(m_before);
        http().clear();
        refresh(c.code, c.body);
        EXPECT_EQ(m_followUps, c.followUps);
        EXPECT_EQ(m_hadThispro, c.hadThispro);
        EXPECT_EQ(owned().size(), c.ownedAfter);
    }
}

// The owner dies at the end of the inner block, before the reply comes. The list belongs to
// GameData and is still updated, but the follow-up, which would act on the screen, is not called.
TEST_F(InventoryRefreshTest, OnlyTheOwnedListIsStoredOnceTheScreenIsGone) {
    auto button = vd::Button::create();
    int followUps = 0;
    {
        auto owner = std::make_shared<int>(0);
        InventoryRefresh::updateSelfPack(owner, {button.get()}, [&followUps](bool) { ++followUps; });
    }
    http().replyNext(200, R"({"thispro":[]})");
    advance(0);
    EXPECT_EQ(followUps, 0);
    EXPECT_TRUE(owned().empty());
}

TEST(ItemRecordTest, CategoriesAndImages) {
    struct Case {
        const char* proptype;
        ItemCategory category;
        bool statusIcon;
    } cases[] = {
        {"1", ItemCategory::Wearable, true},       {"2", ItemCategory::StatusItem, true},
        {"4", ItemCategory::MaterialFirst, false}, {"5", ItemCategory::MaterialSecond, false},
        {"6", ItemCategory::BookThird, false},     {"7", ItemCategory::SynthesisSource, false},
        {"8", ItemCategory::WearableSecond, true}, {"9", ItemCategory::HoldingUse, false},
        {"10", ItemCategory::Box, false},          {"3", ItemCategory::General, false},
        {"", ItemCategory::General, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proptype);
        EXPECT_EQ(ItemRecord::categoryOf(c.proptype), c.category);
        EXPECT_EQ(ItemRecord::showsStatusIcon(c.proptype), c.statusIcon);
    }
    // Quality "3" has a frame of its own; "7" and a blank quality fall back to frame 1.
    EXPECT_EQ(ItemRecord::qualityFrame("3"), "Images/NewShop/NewShop_SmallFrame3.png");
    EXPECT_EQ(ItemRecord::qualityFrame("7"), "Images/NewShop/NewShop_SmallFrame1.png");
    EXPECT_EQ(ItemRecord::qualityFrame(""), "Images/NewShop/NewShop_SmallFrame1.png");
}
