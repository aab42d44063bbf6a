/*
 * Exercises the package grid, the detail panel it opens and the use of items, with HTTP replies
 * scripted by the tests. SetUp loads a catalogue into GameData, a test adds owned records, and the
 * grid draws one tile for each of them. A tap on a tile opens a panel, "btnUse" sends a request,
 * and the type in the reply decides whether coins, worn items or box contents change. An accepted
 * use is followed by a getthispro refresh, and the buttons stay disabled until that is answered.
 */
#include <initializer_list>
#include <utility>

#include "app/GameEvents.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/GameSynthesisLayer.h"
#include "scenes/items/NewPackageDetailLayer.h"
#include "scenes/items/NewPackageDetailUseBoxLayer.h"
#include "scenes/items/NewPackageLayer.h"
#include "tests/support/Harness.h"

namespace {

// Stores each value as text, the form in which the item fields are compared throughout these
// tests. A repeated key keeps the last value.
vd::Value record(std::initializer_list<std::pair<const char*, const char*>> fields) {
    vd::ValueMap map;
    for (const auto& [key, value] : fields) map[key] = vd::Value(value);
    return vd::Value(map);
}

// An owned holding as the server would list it. The defaults describe an item without a time limit
// (date "-1") that grants one charge (prop "1"); imgurl "tool" leads to the texture
// Images/NewShop/Tool/tool.png.
vd::Value owned(const char* propid, const char* proptype, const char* number,
                const char* quality = "1", const char* date = "-1", const char* prop = "1") {
    return record({{"propid", propid},
                   {"proptouserid", "h"},
                   {"propname", "Item"},
                   {"proptype", proptype},
                   {"number", number},
                   {"imgurl", "tool"},
                   {"quality", quality},
                   {"date", date},
                   {"prop", prop},
                   {"text", "about it"}});
}

class PackageTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        m_data = GameData::getInstance();
        m_data->setUserID("U1");
        m_data->setUserDan("3");
        m_data->setUserMoney("1000");
        // The entries cover the ways an item can work. Using 11 credits its money of 50, 12 is
        // worn for 24 hours, and 13 has no time limit and grants 5 charges. 14 is there for its
        // proptype, which selects another task, and 21 and 22 only lend their names to the
        // contents of an opened box.
        m_data->setShopProAll({
            record({{"propid", "11"}, {"propname", "Coin bag"}, {"proptype", "9"}, {"money", "50"}}),
            record({{"propid", "12"}, {"propname", "Lamp"}, {"proptype", "1"}, {"date", "24"},
                    {"effect", "e12"}, {"prop", "0"}}),
            record({{"propid", "13"}, {"propname", "Brush"}, {"proptype", "8"}, {"date", "-1"},
                    {"effect", "e13"}, {"prop", "5"}}),
            record({{"propid", "14"}, {"propname", "Frame"}, {"proptype", "2"}, {"date", "-1"},
                    {"effect", "e14"}, {"prop", "1"}}),
            record({{"propid", "21"}, {"propname", "Ink"}}),
            record({{"propid", "22"}, {"propname", "Paper"}}),
        });
    }

    // Collects the direct children of the grid in drawing order, so index 7 of "name1", "name2"
    // and "name5" belongs to the same item. The pointers are not owning: fetch them again after a
    // redraw.
    std::vector<vd::Node*> nodes(const std::string& name) {
        std::vector<vd::Node*> out;
        for (const auto& child : find<vd::ScrollView>("ScrollView1")->getChildren()) {
            if (child->getName() == name) out.push_back(child.get());
        }
        return out;
    }

    // Taps one particular node, which a lookup by name can't do when several tiles share the name
    // "name1".
    void tapNode(vd::Node* node) { ScreenDriver::tapPoint(ScreenDriver::centreOf(node)); }

    /// Opens the package over one owned item and taps its tile.
    NewPackageDetailLayer* openDetail(const vd::Value& item) {
        // The list has to be in place before the layer starts, because the grid is drawn from it
        // at that point.
        m_data->setProAll({item});
        start<NewPackageLayer>();
        tap("name1");
        advance(0);
        return screen<NewPackageDetailLayer>();
    }

    std::vector<std::string> eventNames() {
        std::vector<std::string> out;
        for (const auto& e : events()) out.push_back(e.name);
        return out;
    }

    // Equals the logTime of a request only if the clock hasn't moved since that request was sent,
    // so call it right after the action.
    std::string token() { return std::to_string(StringFormat::getMilliSec()); }

    GameData* m_data = nullptr;
};

// Three tiles fill a row, 140 apart across and 180 apart down. Index 7 is column 1 of row 2, so it
// sits at x + 140 and y - 360 from the template; index 5 is column 2, at x + 280.
TEST_F(PackageTest, GridPlacesEightTilesInThreeRows) {
    vd::ValueVector items;
    for (int k = 0; k < 8; ++k) items.push_back(owned("12", "1", "5", k == 1 ? "2" : "9"));
    m_data->setProAll(items);
    start<NewPackageLayer>();

    auto* view = find<vd::ScrollView>("ScrollView1");
    // Three rows of 220 each need at least 660.
    EXPECT_GE(view->getInnerContainerSize().height, 660);
    EXPECT_FALSE(visible("spBgRef"));
    EXPECT_FALSE(visible("spUseRef"));
    EXPECT_FALSE(visible("TextRef"));
    const vd::Vec2 ref = find<vd::Sprite>("spBgRef")->getPosition();

    auto tiles = nodes("name1");
    ASSERT_EQ(tiles.size(), 8u);
    EXPECT_EQ(nodes("name2").size(), 8u);
    EXPECT_EQ(nodes("name3").size(), 8u);
    EXPECT_EQ(nodes("name5").size(), 8u);
    EXPECT_FLOAT_EQ(tiles[7]->getPositionX(), ref.x + 140);
    EXPECT_FLOAT_EQ(tiles[7]->getPositionY(), ref.y - 360);
    EXPECT_FLOAT_EQ(tiles[5]->getPositionX(), ref.x + 280);
    // Unknown qualities get frame 1; quality "2" its own.
    EXPECT_EQ(dynamic_cast<vd::Button*>(tiles[0])->getNormalTexture(),
              "Images/NewShop/NewShop_SmallFrame1.png");
    EXPECT_EQ(dynamic_cast<vd::Button*>(tiles[1])->getNormalTexture(),
              "Images/NewShop/NewShop_SmallFrame2.png");

    auto* name = dynamic_cast<vd::Label*>(nodes("name2")[7]);
    auto* count = dynamic_cast<vd::Label*>(nodes("name5")[7]);
    ASSERT_TRUE(name && count);
    EXPECT_FLOAT_EQ(name->getPositionY(), tiles[7]->getPositionY() - 46);
    EXPECT_EQ(count->getString(), StringFormat::getJsonString("cheng") + "5");
    // The count's centre lies below the name: half the name's height to reach its lower edge, a
    // gap of 11, then half the count's own height.
    EXPECT_FLOAT_EQ(count->getPositionY(), name->getPositionY() - name->getContentSize().height * 0.5f -
                                               11 - count->getContentSize().height * 0.5f);
    EXPECT_EQ(dynamic_cast<vd::Sprite*>(nodes("name3")[0])->getTexture(),
              "Images/NewShop/Tool/tool.png");
}

// Thirteen items need five rows, so the inner height becomes 5 * 220 = 1100. The layer starts with
// an empty list first, to record the layout's own height and template positions before anything
// grows.
TEST_F(PackageTest, ManyItemsGrowTheScrollAreaAndMoveTheTemplatesUp) {
    auto* package = start<NewPackageLayer>();
    auto* view = find<vd::ScrollView>("ScrollView1");
    auto* ref = find<vd::Sprite>("spBgRef");
    const float layoutHeight = view->getInnerContainerSize().height;
    const float layoutY = ref->getPositionY();
    const float textOffset = find<vd::Text>("TextRef")->getPositionY() - layoutY;
    ASSERT_LT(layoutHeight, 5 * 220.0f) << "layout already tall enough to show the growth";

    m_data->setProAll(vd::ValueVector(13, owned("12", "1", "1")));
    package->resetData();
    EXPECT_FLOAT_EQ(view->getInnerContainerSize().height, 5 * 220.0f);
    EXPECT_FLOAT_EQ(view->getInnerContainerSize().width, 430.0f);
    // Positions are measured from the bottom, so the template rises by exactly the added height
    // and keeps its distance from the top edge. TextRef moves along with it.
    EXPECT_FLOAT_EQ(ref->getPositionY(), layoutY + 5 * 220.0f - layoutHeight);
    EXPECT_FLOAT_EQ(find<vd::Text>("TextRef")->getPositionY() - ref->getPositionY(), textOffset);
    auto tiles = nodes("name1");
    ASSERT_EQ(tiles.size(), 13u);
    EXPECT_FLOAT_EQ(tiles[0]->getPositionY(), ref->getPositionY());
    // Index 12 is the first tile of row 4, four steps of 180 below the template.
    EXPECT_FLOAT_EQ(tiles[12]->getPositionY(), ref->getPositionY() - 4 * 180);

    // Redrawing at the same count neither grows nor moves anything again.
    const float shiftedY = ref->getPositionY();
    package->resetData();
    EXPECT_FLOAT_EQ(ref->getPositionY(), shiftedY);
    EXPECT_EQ(nodes("name1").size(), 13u);
}

// Type "7" opens synthesis with flag 1, types "4" and "5" with flag 2, and the remaining types
// open the detail. There the use button depends on the type as well: "6" can be looked at but not
// used.
TEST_F(PackageTest, TileOpensSynthesisForMaterialsAndTheDetailOtherwise) {
    const struct {
        const char* proptype;
        int synthesisFlag;  // 0: the detail opens
        bool useButton;
    } cases[] = {{"7", 1, false}, {"4", 2, false}, {"5", 2, false},
                 {"1", 0, true},  {"6", 0, false}, {"10", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proptype);
        m_data->setProAll({owned("12", c.proptype, "2")});
        start<NewPackageLayer>();
        // Starting the layer may play sounds too, so the log is emptied to make the last entry
        // belong to the tap.
        audio().clearCalls();
        tap("name1");
        advance(0);
        ASSERT_FALSE(audio().calls().empty());
        EXPECT_EQ(audio().calls().back().path, "Music/btnVoice.mp3");
        auto* synthesis = screen<GameSynthesisLayer>();
        auto* detail = screen<NewPackageDetailLayer>();
        if (c.synthesisFlag != 0) {
            ASSERT_NE(synthesis, nullptr);
            EXPECT_EQ(synthesis->getFlag(), c.synthesisFlag);
            EXPECT_EQ(detail, nullptr);
        } else {
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(textOf("TextName"), "Item");
            EXPECT_EQ(textOf("TextCount"), "2");
            EXPECT_EQ(textOf("TextIntro"), "about it");
            EXPECT_EQ(find<vd::Sprite>("spDetail")->getTexture(), "Images/NewShop/Tool/tool.png");
            EXPECT_EQ(visible("btnUse"), c.useButton);
        }
    }
}

// A holding of several pieces sends rtype=1 and a single piece rtype=0. The number field is the
// owned record's prop for an untimed item and 0 for a timed one: record 13 with prop "5" sends 5,
// while record 12 with date "24" sends 0 despite the same prop. In the last case the default prop
// "1" is sent, not the catalogue's 5.
TEST_F(PackageTest, UseRequestBodyFollowsTheItemCategory) {
    const struct {
        const char* name;
        vd::ValueVector owned;  // the first is tapped
        std::string body;
    } cases[] = {
        {"holding use", {owned("11", "9", "1")},
         "type=useProp&prop=9&userid=U1&proptouserid=h"},
        {"box", {owned("30", "10", "1")}, "type=useProp&prop=10&boxid=30&userid=U1&dan=3"},
        {"counted, several pieces", {owned("13", "8", "3", "1", "-1", "5")},
         "type=useProp&userid=U1&propid=13&proptouserid=h&prop=0&rtype=1&number=5"},
        {"timed, one piece", {owned("12", "1", "1", "1", "24", "5")},
         "type=useProp&userid=U1&propid=12&proptouserid=h&prop=0&rtype=0&number=0"},
        // The first holding of the kind decides, even if a later one has more pieces.
        {"first holding decides", {owned("13", "8", "1"), owned("13", "8", "4")},
         "type=useProp&userid=U1&propid=13&proptouserid=h&prop=0&rtype=0&number=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_data->setProAll(c.owned);
        start<NewPackageLayer>();
        // The last case draws two tiles of the same name, so the first is picked by index.
        tapNode(nodes("name1")[0]);
        advance(0);
        http().clear();
        tap("btnUse");
        ASSERT_EQ(http().requestCount(), 1u);
        EXPECT_EQ(http().requests()[0].url, "http://127.0.0.1:18080/buy");
        EXPECT_EQ(http().requests()[0].body, c.body + "&logTime" + token());
        EXPECT_FALSE(find<vd::Button>("btnUse")->isEnabled());
        EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());
        // A second tap while waiting sends nothing.
        tap("btnUse");
        EXPECT_EQ(http().requestCount(), 1u);
    }
}

// Three requests go out for one use: the use itself, the task report and the refresh. The credit
// comes from the catalogue's money, 1000 + 50 = 1050, because the reply names no amount.
TEST_F(PackageTest, UsingOneOfThreePiecesCreditsCoinsAndShowsTheNewCount) {
    // A task that counts coin-crediting uses, so the report goes out.
    m_data->setTaskList({record({{"relationid", "77"}, {"function", "7"}, {"number", "3"},
                                 {"dnumber", "0"}})});
    openDetail(owned("11", "9", "3"));
    http().clear();
    tap("btnUse");
    http().replyNext(200, R"({"type":"upmoney","state":"success"})");
    advance(0);
    EXPECT_EQ(m_data->getUserMoney(), "1050");

    auto requests = http().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, "type=maketask&relationid=77&number=1&logTime" + token());
    EXPECT_EQ(requests[2].body, "type=getthispro&userid=U1&logTime" + token());
    EXPECT_FALSE(find<vd::Button>("btnUse")->isEnabled());

    // Answers the refresh by its index and leaves the task report pending. The panel therefore
    // updates and releases its buttons without waiting for the report.
    http().reply(2, 200, R"({"thispro":[{"propid":"11","proptouserid":"h","number":"2"}]})");
    advance(0);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"UpdatePackageList", "UpdateGameStatus",
                                                      "UpdateGameMenuMoney"}));
    ASSERT_NE(screen<NewPackageDetailLayer>(), nullptr);
    EXPECT_EQ(textOf("TextCount"), "2");
    EXPECT_TRUE(find<vd::Button>("btnUse")->isEnabled());
    EXPECT_EQ(toasts(), std::vector<std::string>{StringFormat::getJsonString("Tip10")});
    // The grid redrew from the refreshed list.
    auto counts = nodes("name5");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(dynamic_cast<vd::Label*>(counts[0])->getString(),
              StringFormat::getJsonString("cheng") + "2");
}

// No task list is set here, so no report lies between the use and the refresh, and the second
// replyNext reaches the refresh. With no pieces left the panel closes, yet the success toast still
// appears, and "NewPackageAlertMes" is the last event raised.
TEST_F(PackageTest, UsingTheLastPieceClosesThePanelAndEmptiesTheGrid) {
    openDetail(owned("11", "9", "1"));
    tap("btnUse");
    http().replyNext(200, R"({"type":"upmoney","state":"success"})");
    advance(0);
    http().replyNext(200, R"({"thispro":[]})");
    advance(0);
    EXPECT_EQ(screen<NewPackageDetailLayer>(), nullptr);
    EXPECT_TRUE(m_data->getProAll().empty());
    EXPECT_EQ(eventNames().back(), "NewPackageAlertMes");
    EXPECT_EQ(toasts(), std::vector<std::string>{StringFormat::getJsonString("Tip10")});
    EXPECT_TRUE(nodes("name1").empty());
}

// The worn time is kept in seconds: 24 hours are 86400, and a second use adds the same again for
// 172800. Both replies carry dressupid 7, so the existing worn record is extended and the list
// keeps one entry.
TEST_F(PackageTest, WearingATimedItemTwiceAddsItsHoursToTheSameWornRecord) {
    openDetail(owned("12", "1", "2", "1", "24"));
    m_data->setTaskList({record({{"relationid", "5"}, {"function", "8"}, {"number", "9"},
                                 {"dnumber", "0"}})});
    for (const char* expected : {"86400", "172800"}) {
        SCOPED_TRACE(expected);
        http().clear();
        tap("btnUse");
        http().replyNext(200, R"({"type":"dressup","dressupid":7,"state":"success"})");
        advance(0);
        auto worn = m_data->getDressSelf();
        ASSERT_EQ(worn.size(), 1u);
        const auto& w = worn[0].asValueMap();
        EXPECT_EQ(w.at("date").asString(), expected);
        EXPECT_EQ(w.at("dressupid").asString(), "7");
        EXPECT_EQ(w.at("effect").asString(), "e12");
        EXPECT_EQ(w.at("proptype").asString(), "1");
        // Task report of kind 8, then the refresh.
        auto requests = http().requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[1].body.rfind("type=maketask&relationid=5", 0), 0u);
        EXPECT_EQ(requests[2].body.rfind("type=getthispro", 0), 0u);
        // The refresh has to be answered before the next pass, or the use button would still be
        // disabled. The reply has no date; the rebuilt record takes its 24 hours from the
        // catalogue.
        http().reply(2, 200, R"({"thispro":[{"propid":"12","number":"1"}]})");
        advance(0);
    }
}

// Type "1" reports to the task with function 8, type "8" to function 9 and type "2" to function 0.
// All three tasks are present in each pass, so a wrong mapping would pick another relationid
// instead of sending nothing.
TEST_F(PackageTest, AWearReportsTheTaskOfTheItemsKind) {
    const struct {
        const char* propid;
        const char* proptype;
        const char* relationid;  // of the task with the expected code
    } cases[] = {
        {"12", "1", "r8"},
        {"13", "8", "r9"},
        {"14", "2", "r0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proptype);
        http().clear();
        m_data->setTaskList({record({{"relationid", "r8"}, {"function", "8"}, {"number", "9"}, {"dnumber", "0"}}),
                             record({{"relationid", "r9"}, {"function", "9"}, {"number", "9"}, {"dnumber", "0"}}),
                             record({{"relationid", "r0"}, {"function", "0"}, {"number", "9"}, {"dnumber", "0"}})});
        openDetail(owned(c.propid, c.proptype, "2"));
        tap("btnUse");
        http().replyNext(200, R"({"type":"dressup","dressupid":4})");
        advance(0);
        auto requests = http().requests();
        ASSERT_GE(requests.size(), 2u);
        // Comparing from position 0 tests a prefix, and the closing "&" makes sure that the whole
        // relationid matches.
        EXPECT_EQ(requests[1].body.rfind(std::string("type=maketask&relationid=") + c.relationid + "&", 0), 0u)
            << requests[1].body;
    }
}

// The reply's dressupid picks the worn record. Id 3 exists with 2 charges and gets the catalogue's
// 5 added, giving 7; the owned record's own prop of "1" plays no part here. Id 9 is unknown, so a
// new record with 5 charges is appended.
TEST_F(PackageTest, WearingACountedItemAddsChargesOrAppendsANewWornRecord) {
    m_data->setDressSelf({record({{"dressupid", "3"}, {"propid", "13"}, {"number", "2"},
                                  {"date", "-1"}})});
    openDetail(owned("13", "8", "4"));
    tap("btnUse");
    http().replyNext(200, R"({"type":"dressup","dressupid":3})");
    advance(0);
    EXPECT_EQ(m_data->getDressSelf()[0].asValueMap().at("number").asString(), "7");

    // Without this refresh the panel would keep its use button disabled and the second use below
    // could not start.
    http().replyNext(200, R"({"thispro":[{"propid":"13","number":"3"}]})");
    advance(0);

    tap("btnUse");
    http().replyNext(200, R"({"type":"dressup","dressupid":9})");
    advance(0);
    auto worn = m_data->getDressSelf();
    ASSERT_EQ(worn.size(), 2u);
    const auto& added = worn[1].asValueMap();
    EXPECT_EQ(added.at("number").asString(), "5");
    EXPECT_EQ(added.at("date").asString(), "-1");
    EXPECT_EQ(added.at("effect").asString(), "e13");
}

// An unexpected reply leaves money and worn items as they were and sends no refresh. In most cases
// the panel stays open with its buttons released, so the player can try again. A numeric dressupid
// of 0 is the exception and closes the panel, whereas the text "7" is not accepted as an id and
// keeps it open.
TEST_F(PackageTest, RefusedOrBrokenUseRepliesChangeNothing) {
    const struct {
        const char* name;
        const char* body;  // nullptr: the transfer fails
        bool panelStays;
    } cases[] = {
        {"transfer failed", nullptr, true},
        {"not JSON", "oops", true},
        {"coins refused", R"({"type":"upmoney","state":"fail"})", true},
        {"unknown type", R"({"type":"error","state":"prop_error"})", true},
        {"no type", R"({"state":"success"})", true},
        {"dressupid as text", R"({"type":"dressup","dressupid":"7"})", true},
        {"wear refused", R"({"type":"dressup","dressupid":0})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openDetail(owned("12", "1", "2", "1", "24"));
        http().clear();
        tap("btnUse");
        if (c.body) {
            http().replyNext(200, c.body);
        } else {
            http().failNext("connection refused");
        }
        advance(0);
        EXPECT_EQ(http().requestCount(), 1u) << "no refresh after a refused use";
        EXPECT_EQ(m_data->getUserMoney(), "1000");
        EXPECT_TRUE(m_data->getDressSelf().empty());
        EXPECT_EQ(screen<NewPackageDetailLayer>() != nullptr, c.panelStays);
        if (c.panelStays) {
            EXPECT_TRUE(find<vd::Button>("btnUse")->isEnabled());
            EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());
        }
    }
}

// Opening a box shows its contents first and postpones the refresh: the request count stays at 1
// while the list is on screen. The entries are joined by the "dun" string, with none after the
// last.
TEST_F(PackageTest, OpenedBoxListsItsContentsAndItsCloseRefreshes) {
    openDetail(owned("30", "10", "2"));
    tap("btnUse");
    http().replyNext(200, R"({"type":"openbox","state":"success",
        "props":[{"propid":"21","number":"2"},{"propid":"22","number":"1"}]})");
    advance(0);
    ASSERT_NE(screen<NewPackageDetailUseBoxLayer>(), nullptr);
    const std::string cheng = StringFormat::getJsonString("cheng");
    EXPECT_EQ(textOf("TextInfo"), "Ink" + cheng + "2" + StringFormat::getJsonString("dun") +
                                      "Paper" + cheng + "1");
    EXPECT_EQ(http().requestCount(), 1u);

    // Closing the list raises "UpdatePacUseBox", and the detail panel below then sends the
    // refresh. Its use button remains disabled, since that request isn't answered here.
    tap("btnConfirm");
    advance(0);
    EXPECT_EQ(screen<NewPackageDetailUseBoxLayer>(), nullptr);
    EXPECT_EQ(eventNames().front(), "UpdatePacUseBox");
    ASSERT_EQ(http().requestCount(), 2u);
    EXPECT_EQ(http().requests()[1].body.rfind("type=getthispro", 0), 0u);
    EXPECT_FALSE(find<vd::Button>("btnUse")->isEnabled());
}

// The event clears the grid at once and holds the close button until the request ends. After a
// failed request the tiles stay away although the owned list still has two records; the next
// successful reply brings them back.
TEST_F(PackageTest, ServerRefreshRedrawsOnlyWhenItsRequestSucceeds) {
    m_data->setProAll({owned("12", "1", "2"), owned("13", "8", "1")});
    start<NewPackageLayer>();
    GameEvents::dispatch(GameEvents::kUpdatePackageListFromServer);
    EXPECT_TRUE(nodes("name1").empty());
    EXPECT_FALSE(find<vd::Button>("btnClose")->isEnabled());
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(http().requests()[0].body, "type=getthispro&userid=U1&logTime" + token());

    http().failNext("timeout");
    advance(0);
    EXPECT_TRUE(nodes("name1").empty());
    EXPECT_TRUE(find<vd::Button>("btnClose")->isEnabled());

    // A reply without the list still redraws the grid from the list as it was.
    GameEvents::dispatch(GameEvents::kUpdatePackageListFromServer);
    http().replyNext(200, R"({"state":"success"})");
    advance(0);
    EXPECT_EQ(nodes("name1").size(), 2u);

    GameEvents::dispatch(GameEvents::kUpdatePackageListFromServer);
    http().replyNext(200, R"({"thispro":[{"propid":"13","number":"4"}]})");
    advance(0);
    // The reply lists one kind, so one tile replaces the two drawn before.
    EXPECT_EQ(nodes("name1").size(), 1u);

    GameEvents::dispatch(GameEvents::kNewPackageAlertMesSyn);
    EXPECT_EQ(toasts(), std::vector<std::string>{StringFormat::getJsonString("Tip14")});
}

// A press that is dragged off the button before release closes nothing. Both layers have a
// "btnClose": the first tap reaches the detail on top, and once that is gone the same name finds
// the package's own button.
TEST_F(PackageTest, CloseButtonsRemoveTheirLayersOnRelease) {
    openDetail(owned("12", "1", "2"));
    dragOff("btnClose");
    EXPECT_NE(screen<NewPackageDetailLayer>(), nullptr);
    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<NewPackageDetailLayer>(), nullptr);
    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<NewPackageLayer>(), nullptr);
}

}  // namespace
