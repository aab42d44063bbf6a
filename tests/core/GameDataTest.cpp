/*
 * Checks the in-memory store of player and match data: its starting values, the separation between
 * stored data and what callers hold, and the reach of the clear methods and of the reset. All
 * tests work on the one GameData singleton, which is put back to its defaults before each of them.
 * No files, clock or configuration are needed here, so the fixture derives directly from the gtest
 * class. Tables of member pointers let one loop check many fields.
 */
#include <gtest/gtest.h>

#include "core/GameData.h"

using vd::Value;
using vd::ValueMap;
using vd::ValueVector;

class GameDataTest : public ::testing::Test {
protected:
    // The singleton outlives the single test, so values left by an earlier one would show up here
    // without this reset.
    void SetUp() override { GameData::resetForTests(); }
    // Fetched when the fixture is constructed, before SetUp runs. The pointer remains good because
    // the reset restores the same object instead of making a new one, which the last test
    // confirms.
    GameData* gd = GameData::getInstance();
};

TEST_F(GameDataTest, FreshStoreHasTheDefaults) {
    using TextGetter = std::string (GameData::*)() const;
    // Each entry must be a const getter that returns std::string by value; any other signature
    // does not compile. A new text field that starts empty belongs in this list.
    const TextGetter emptyTexts[] = {&GameData::getUserID,
                                     &GameData::getUserName,
                                     &GameData::getUserCountry,
                                     &GameData::getUserProvince,
                                     &GameData::getUserCity,
                                     &GameData::getUserDan,
                                     &GameData::getUserStar,
                                     &GameData::getUserMoney,
                                     &GameData::getUserExp,
                                     &GameData::getUserVip,
                                     &GameData::getUserDiamond,
                                     &GameData::getUserSex,
                                     &GameData::getUserHeadSelfImgUrl,
                                     &GameData::getCurSerTime,
                                     &GameData::getUnlockDan,
                                     &GameData::getUserType,
                                     &GameData::getMaxScore,
                                     &GameData::getFlyWord,
                                     &GameData::getAnsp,
                                     &GameData::getSkill,
                                     &GameData::getLibSubCat,
                                     &GameData::getLibPoeId,
                                     &GameData::getLibSubCcontent,
                                     &GameData::getTrainDan,
                                     &GameData::getRelationId1,
                                     &GameData::getRelationId2,
                                     &GameData::getRelationId3,
                                     &GameData::getTaskDate1,
                                     &GameData::getTaskDate2,
                                     &GameData::getTaskDate3,
                                     &GameData::getBoxPropId,
                                     &GameData::getBoxId,
                                     &GameData::getActivity,
                                     &GameData::getMaxActivity};
    for (auto getter : emptyTexts) {
        // The parentheses around the member access are required, since a call binds tighter than
        // ->*.
        EXPECT_EQ((gd->*getter)(), "");
    }
    // These fields start with a value other than empty or zero, so they are checked by hand and
    // kept out of the tables.
    EXPECT_EQ(gd->getUserLV(), "1");
    EXPECT_EQ(gd->getZNumber(), "0");
    EXPECT_FLOAT_EQ(gd->getFMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(gd->getFMusicEffVolume(), 0.5f);

    using IntGetter = int (GameData::*)() const;
    // A braced list in a range loop has to deduce a single element type. That is why the number,
    // flag, list and map getters each have a loop of their own.
    for (auto getter :
         {&GameData::getReconSelfScore, &GameData::getReconOtherScore,
          &GameData::getCurGameSubCount, &GameData::getSubjectCount, &GameData::getFlyTime,
          &GameData::getReconLeftTime, &GameData::getTrainCurSubCount, &GameData::getCalTime1,
          &GameData::getCalTime2, &GameData::getCalTime3}) {
        EXPECT_EQ((gd->*static_cast<IntGetter>(getter))(), 0);
    }
    for (auto getter : {&GameData::getBIsMusicEffClose, &GameData::getBIsMusicClose,
                        &GameData::getIsVisitor, &GameData::getIsRecon, &GameData::getIsConed}) {
        EXPECT_FALSE((gd->*getter)());
    }
    for (auto getter : {&GameData::getShopProAll, &GameData::getProAll, &GameData::getDressSelf,
                        &GameData::getDanMoney, &GameData::getPWordImg, &GameData::getValSkill,
                        &GameData::getSubListInfo, &GameData::getTaskList}) {
        EXPECT_TRUE((gd->*getter)().empty());
    }
    for (auto getter : {&GameData::getSubCat, &GameData::getSubInfo, &GameData::getOtherInfo,
                        &GameData::getTrainCurSubInfo}) {
        EXPECT_TRUE((gd->*getter)().empty());
    }
}

TEST_F(GameDataTest, GettersHandOutCopies) {
    gd->setProAll({Value(ValueMap{{"propid", Value("1")}, {"number", Value("3")}})});
    // This is the caller's own copy. Lowering its number from 3 to 2 and adding a second item must
    // leave the store with one item whose number is still 3.
    ValueVector items = gd->getProAll();
    items[0].asValueMap()["number"] = Value("2");
    items.push_back(Value(ValueMap{{"propid", Value("9")}}));
    EXPECT_EQ(gd->getProAll().size(), 1u);
    EXPECT_EQ(gd->getProAll()[0].asValueMap().at("number").asString(), "3");

    ValueMap other{{"userid", Value("u2")}};
    // The store has to take a copy here as well, so changing the caller's map afterwards does not
    // reach it.
    gd->setOtherInfo(other);
    other["userid"] = Value("changed");
    EXPECT_EQ(gd->getOtherInfo().at("userid").asString(), "u2");

    // Edits reach the store only when the list is set again as a whole, which now gives two items.
    gd->setProAll(items);
    EXPECT_EQ(gd->getProAll().size(), 2u);
}

TEST_F(GameDataTest, EachClearEmptiesOnlyItsField) {
    // Pairs a clear method with a test for its field. The lambdas capture nothing, so they convert
    // to the plain function pointer held here.
    struct Case {
        const char* name;
        void (GameData::*clear)();
        bool (*isEmpty)(GameData*);
    };
    const Case cases[] = {
        {"DressSelf", &GameData::clearDressSelfList,
         [](GameData* g) { return g->getDressSelf().empty(); }},
        {"ProAll", &GameData::clearProAll, [](GameData* g) { return g->getProAll().empty(); }},
        {"ValSkill", &GameData::clearValSkill,
         [](GameData* g) { return g->getValSkill().empty(); }},
        {"SubListInfo", &GameData::clearSubListInfo,
         [](GameData* g) { return g->getSubListInfo().empty(); }},
        {"SubInfo", &GameData::clearSubInfo, [](GameData* g) { return g->getSubInfo().empty(); }},
        {"OtherInfo", &GameData::clearOtherInfo,
         [](GameData* g) { return g->getOtherInfo().empty(); }},
        {"TrainCurSubInfo", &GameData::clearTrainCurSubInfo,
         [](GameData* g) { return g->getTrainCurSubInfo().empty(); }},
    };
    // Fills the field of each row in the table. A new row needs its setter here too, or its field
    // would be empty in each pass and fail the check for the other rows.
    auto fillAll = [this] {
        ValueVector list{Value(ValueMap{{"k", Value("v")}})};
        ValueMap map{{"k", Value("v")}};
        gd->setDressSelf(list);
        gd->setProAll(list);
        gd->setValSkill(list);
        gd->setSubListInfo(list);
        gd->setSubInfo(map);
        gd->setOtherInfo(map);
        gd->setTrainCurSubInfo(map);
    };
    for (const auto& c : cases) {
        // Refilled in each pass, because the previous clear left its own field empty.
        fillAll();
        (gd->*c.clear)();
        for (const auto& other : cases) {
            // Compares addresses to find out whether this is the row just cleared, so both loops
            // have to go by reference. The seven rows give 49 checks: the cleared field must be
            // empty and the other six must not be.
            EXPECT_EQ(other.isEmpty(gd), &other == &c)
                << "after clearing " << c.name << ", " << other.name;
        }
    }
}

TEST_F(GameDataTest, ResetKeepsTheInstanceAndRestoresDefaults) {
    GameData* before = GameData::getInstance();
    // One text, one number and one list are changed, each to something other than its default, so
    // a reset that skipped one of these kinds would be noticed.
    before->setUserLV("12");
    before->setFMusicVolume(0.1f);
    before->setTaskList({Value("x")});
    GameData::resetForTests();
    // Code that kept a pointer from before the reset must still see the live store, so the object
    // has to be the same one.
    EXPECT_EQ(GameData::getInstance(), before);
    EXPECT_EQ(before->getUserLV(), "1");
    EXPECT_FLOAT_EQ(before->getFMusicVolume(), 0.5f);
    EXPECT_TRUE(before->getTaskList().empty());
}
