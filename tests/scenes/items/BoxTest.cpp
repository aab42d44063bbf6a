/*
 * Drives the box pop-up against scripted HTTP replies and checks what it shows, sends and stores.
 * The fixture fills the shared GameData with a box, an activity that has reached its maximum and a
 * small catalogue; openBox then starts the layer and triggers its contents request. Tests queue a
 * reply or failure and call advance(0) to deliver it before they read any result. Confirming
 * starts a second exchange, and when that succeeds a third one refreshes the inventory.
 */
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Text.h"
#include "scenes/items/GameGetBoxLayer.h"
#include "tests/support/Harness.h"

namespace {

// Builds a catalogue record of fixed proptype "3". The pid links a box to the kind that lends it
// its displayed name: with pid "60" box 50 shows "Jade box", while the default "0" matches no
// record here.
vd::Value kind(const std::string& propid, const std::string& name, const std::string& pid = "0") {
    return vd::Value(vd::ValueMap{{"propid", vd::Value(propid)},
                                  {"propname", vd::Value(name)},
                                  {"pid", vd::Value(pid)},
                                  {"proptype", vd::Value("3")}});
}

class BoxTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        m_data = GameData::getInstance();
        m_data->setUserID("U1");
        m_data->setUserDan("4");
        m_data->setBoxPropId("50");
        m_data->setBoxId("2");
        m_data->setActivity("30");
        m_data->setMaxActivity("30");
        // Box 50 is named after kind 60; the contents come from kinds 1 to 3.
        m_data->setShopProAll({kind("1", "Brush"), kind("2", "Ink"), kind("3", "Paper"),
                               kind("60", "Jade box"), kind("50", "box", "60")});
    }

    /// Opens the pop-up as the task board does and answers its contents request.
    GameGetBoxLayer* openBox(const std::string& contentsReply) {
        auto* box = start<GameGetBoxLayer>();
        if (!box) return nullptr;
        // Both heights are taken before onSend, because the layer may lower the texts afterwards;
        // later checks compare against these values.
        m_nameY = find<vd::Text>("TextBoxName")->getPositionY();
        m_infoY = find<vd::Text>("TextInfo")->getPositionY();
        m_sendToken = std::to_string(StringFormat::getMilliSec());
        box->onSend();
        // An empty string queues nothing: the request stays pending, and the caller can inspect it
        // or make it fail.
        if (!contentsReply.empty()) http().replyNext(200, contentsReply);
        advance(0);
        return box;
    }

    // Expected TextInfo: the joined names between two strings from the table. Without names those
    // two strings still stand side by side.
    static std::string info(const std::string& contents) {
        return StringFormat::getJsonString("GetBoxInfo") + contents +
               StringFormat::getJsonString("TipShopTool");
    }

    GameData* m_data = nullptr;
    float m_nameY = 0;
    float m_infoY = 0;
    std::string m_sendToken;
};

const char* kThreeKinds =
    R"({"state":"success","boxprops":[{"propid":"1","number":"2"},{"propid":"2","number":"1"},
        {"propid":"3","number":"5"}]})";

TEST_F(BoxTest, ContentsRequestAndTheTextsItFills) {
    openBox("");
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:18080/buy");
    EXPECT_EQ(request.body, "type=selboxprop&boxid=50&boxtype=1&logTime" + m_sendToken);

    // The expected texts fit a separator that follows a named element unless it is the last of the
    // array. Ids 1, 9, 3 give "Brush、Paper", since the unknown 9 adds neither name nor separator;
    // 2 followed by the number 7 leaves "Ink、", because 2 was not last.
    const struct {
        const char* name;
        const char* reply;
        std::string info;
    } cases[] = {
        {"three kinds", kThreeKinds, info("Brush、Ink、Paper")},
        {"unknown kind between", R"({"boxprops":[{"propid":"1"},{"propid":"9"},{"propid":"3"}]})",
         info("Brush、Paper")},
        {"non-object element", R"({"boxprops":[{"propid":"2"},7]})", info("Ink、")},
        {"no list", R"({"state":"success"})", info("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http().clear();
        openBox(c.reply);
        EXPECT_EQ(textOf("TextInfo"), c.info);
        EXPECT_EQ(textOf("TextBoxName"), "Jade box");
        EXPECT_EQ(find<vd::Text>("TextBoxName")->getLocalZOrder(), 101);
    }
}

// A pid of "0" finds no kind, and the name then stays empty instead of falling back to the box's
// own propname "box".
TEST_F(BoxTest, ABoxWithoutANamedKindHasAnEmptyName) {
    m_data->setShopProAll({kind("1", "Brush"), kind("50", "box", "0")});
    openBox(R"({"boxprops":[]})");
    EXPECT_EQ(textOf("TextBoxName"), "");
    EXPECT_EQ(textOf("TextInfo"), info(""));
}

// The box counts as ready from activity 30, its maximum, upwards; 29 and a blank activity leave it
// locked. When locked, the name sits 20 lower and the info 30 lower.
TEST_F(BoxTest, LockedBoxHidesConfirmAndLowersTheTexts) {
    const struct {
        const char* activity;
        bool ready;
    } cases[] = {{"30", true}, {"31", true}, {"29", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activity);
        http().clear();
        m_data->setActivity(c.activity);
        openBox(kThreeKinds);
        EXPECT_EQ(visible("btnConfirm"), c.ready);
        EXPECT_FLOAT_EQ(find<vd::Text>("TextBoxName")->getPositionY(),
                        m_nameY - (c.ready ? 0 : 20));
        EXPECT_FLOAT_EQ(find<vd::Text>("TextInfo")->getPositionY(), m_infoY - (c.ready ? 0 : 30));
    }
}

TEST_F(BoxTest, AFailedContentsRequestKeepsTheLayoutTexts) {
    openBox("");
    http().failNext("timeout");
    advance(0);
    EXPECT_EQ(textOf("TextInfo"), "");
    EXPECT_FLOAT_EQ(find<vd::Text>("TextInfo")->getPositionY(), m_infoY);
}

// Follows one opening from the tap to the closed pop-up. The owned list starts with kind 2 so that
// the final check can tell the rebuilt list, holding kind 1, from the old one.
TEST_F(BoxTest, OpeningStoresTheNextBoxRefreshesTheItemsAndCloses) {
    m_data->setProAll({vd::Value(vd::ValueMap{{"propid", vd::Value("2")}})});
    openBox(kThreeKinds);
    http().clear();
    tap("btnConfirm");
    const std::string token = std::to_string(StringFormat::getMilliSec());
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(http().requests()[0].url, "http://127.0.0.1:18080/task");
    EXPECT_EQ(http().requests()[0].body, "type=openbox&boxid=50&userid=U1&dan=4&logTime" + token);
    EXPECT_FALSE(find<vd::Button>("btnConfirm")->isEnabled());
    EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());

    http().replyNext(
        200, R"({"state":"success","boxmap":{"maxactivity":"60","propid":"51","boxid":"3"}})");
    advance(0);
    // The activity falls to "0" although the reply has no such field; the other three values come
    // from boxmap.
    EXPECT_EQ(m_data->getActivity(), "0");
    EXPECT_EQ(m_data->getMaxActivity(), "60");
    EXPECT_EQ(m_data->getBoxPropId(), "51");
    EXPECT_EQ(m_data->getBoxId(), "3");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].name, "UpdateAct");

    // The inventory refresh follows, buttons held until it answers.
    ASSERT_EQ(http().requestCount(), 2u);
    EXPECT_EQ(http().requests()[1].body.rfind("type=getthispro&userid=U1&logTime", 0), 0u);
    EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());
    http().replyNext(
        200, R"({"state":"success","thispro":[{"propid":"1","proptouserid":"9","number":"2"}]})");
    advance(0);
    const vd::ValueVector owned = m_data->getProAll();
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned[0].asValueMap().at("propname").asString(), "Brush");
    EXPECT_EQ(screen<GameGetBoxLayer>(), nullptr);
}

// The boxmap here holds nothing but maxactivity. The absent propid and boxid leave 50 and 2 in
// place, while the activity is reset and the maximum becomes 45.
TEST_F(BoxTest, OpeningWithoutABoxMapStillResetsTheActivity) {
    openBox(kThreeKinds);
    tap("btnConfirm");
    http().replyNext(200, R"({"state":"success","boxmap":{"maxactivity":"45"}})");
    advance(0);
    EXPECT_EQ(m_data->getActivity(), "0");
    EXPECT_EQ(m_data->getMaxActivity(), "45");
    EXPECT_EQ(m_data->getBoxPropId(), "50");
    EXPECT_EQ(m_data->getBoxId(), "2");

    // A refresh reply without "thispro" keeps the pop-up and the owned list.
    m_data->setProAll({vd::Value(vd::ValueMap{{"propid", vd::Value("2")}})});
    http().replyNext(200, R"({"state":"success"})");
    advance(0);
    ASSERT_NE(screen<GameGetBoxLayer>(), nullptr);
    EXPECT_EQ(m_data->getProAll().size(), 1u);
    EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
}

// A transfer error, a state other than success and unparsable text end alike: the activity stays
// 30, no event is raised and both buttons work again.
TEST_F(BoxTest, AFailedOrRefusedOpeningChangesNothing) {
    const struct {
        const char* name;
        bool fail;
        const char* body;
    } cases[] = {
        {"transfer failed", true, ""},
        {"refused", false, R"({"state":"activity_error"})"},
        {"not json", false, "{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http().clear();
        openBox(kThreeKinds);
        tap("btnConfirm");
        if (c.fail) {
            http().failNext("down");
        } else {
            http().replyNext(200, c.body);
        }
        advance(0);
        EXPECT_EQ(http().requestCount(), 2u) << "no refresh";
        EXPECT_EQ(m_data->getActivity(), "30");
        EXPECT_TRUE(events().empty());
        ASSERT_NE(screen<GameGetBoxLayer>(), nullptr);
        EXPECT_TRUE(find<vd::Button>("btnConfirm")->isEnabled());
        EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
    }
}

// With the flag stored as 1, confirming sends nothing: the count stays at the one contents request
// and a toast appears instead. Closing remains possible.
TEST_F(BoxTest, TheOnlineFlagRefusesTheBox) {
    store().setIntegerForKey("OnLineFlag", 1);
    openBox(kThreeKinds);
    tap("btnConfirm");
    EXPECT_EQ(http().requestCount(), 1u);
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("TaskIndelgeTip"));

    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<GameGetBoxLayer>(), nullptr);
}

}  // namespace
