/*
 * Plays a user working through the list of their own submitted questions and checks rows, tab
 * buttons, request bodies and money after each step. Opening the screen or tapping sends a
 * request; a test then queues a reply or failure and calls advance, and the screen takes it in
 * during that call. Replies are matched to waiting requests in the order sent, which the
 * overlapping collection test relies on. The first list must be answered before another tab can be
 * tapped, because the tabs are locked until then. Money starts at 100 from the shared fixture, so
 * expected totals are that plus what was collected.
 */
#include <string>
#include <vector>

#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "scenes/library/GameAddSub1Layer.h"
#include "scenes/library/GameMySubListLayer.h"
#include "tests/scenes/library/LibraryTestSupport.h"

namespace {

// Two open rewards, one collected and an element that is no object.
const char* kAccepted = R"({"mypoelist": [
  {"poetryid": "11", "category": "1", "title": "静夜思", "answer_yes": "A", "protype": "0", "money": "30", "propid": "7"},
  {"poetryid": "12", "category": "9", "title": "春晓", "answer_yes": "A", "protype": "1", "money": "30", "propid": "7"},
  {"poetryid": "13", "category": "2", "title": "登鹳雀楼", "answer_yes": "A", "protype": "0", "money": "45", "propid": "8"},
  "junk"]})";

// Builds a list reply of n rows, all in category 1 with item 3 and 10 money, numbered from 20:
// entries(2, "0") gives ids 20 and 21, titled 题0 and 题1. The default protype "1" stands for a
// reward already collected, so such rows get no reward button. With n = 0 the array is empty but
// still valid JSON.
std::string entries(int n, const char* protype = "1") {
    std::string out = R"({"mypoelist": [)";
    for (int i = 0; i < n; ++i) {
        if (i) out += ",";
        out += R"({"poetryid": ")" + std::to_string(20 + i) + R"(", "category": "1", "title": "题)" +
               std::to_string(i) + R"(", "protype": ")" + protype + R"(", "money": "10", "propid": "3"})";
    }
    return out + "]}";
}

class MySubListTest : public LibraryHarness {
protected:
    GameMySubListLayer* open() {
        auto* list = start<GameMySubListLayer>();
        return list;
    }

    /// Opens the screen, then the accepted tab with `reply`.
    GameMySubListLayer* openAccepted(const std::string& reply) {
        // The first tab's request has to be answered before btnOk is tapped, as a locked tab sends
        // nothing. Two requests have therefore gone out by the time this returns, and a test's own
        // first request is the third.
        auto* list = open();
        http().replyNext(200, R"({"mypoelist": []})");
        advance(0);
        tap("btnOk");
        http().replyNext(200, reply);
        advance(0);
        return list;
    }

    // Rows share their node names, so the number of visible nodes with one name is the number of
    // rows showing that part. Hidden nodes are left out, since a button can be hidden while its
    // row stays.
    size_t count(const std::string& name) {
        size_t n = 0;
        for (auto* node : ScreenDriver::findAll(name)) n += node->isVisible() ? 1 : 0;
        return n;
    }
};

TEST_F(MySubListTest, OpensOnTheUnderReviewTabWithTheTabsLockedUntilTheReply) {
    auto* list = open();
    EXPECT_FALSE(visible("btnAll"));
    EXPECT_FALSE(visible("TextCount"));
    EXPECT_FALSE(visible("btnBgRef"));
    EXPECT_EQ(find<vd::Button>("btnChecking")->getNormalTexture(), "Images/Book/BookMySub/btnCheckingSel.png");
    EXPECT_EQ(find<vd::Button>("btnOk")->getNormalTexture(), "Images/Book/BookMySub/btnOk.png");
    EXPECT_EQ(find<vd::Button>("btnOk")->getPressedTexture(), "Images/Book/BookMySub/btnOkSel.png");
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_EQ(lastBody(), "type=getmypoe&userid=U1&limit=1&poetype=1");

    // The reply is still pending, so this tap must not send a second request.
    tap("btnOk");
    EXPECT_EQ(http().requestCount(), 1u);
    http().replyNext(200, entries(1));
    advance(0);
    EXPECT_TRUE(find<vd::Button>("btnOk")->isEnabled());
    EXPECT_EQ(list->getCurTab(), 1);
    EXPECT_EQ(count("name1"), 1u);
    // Rows under review carry neither the reward button (name4) nor the delete button (name5).
    EXPECT_EQ(count("name4") + count("name5"), 0u);
    EXPECT_EQ(find<vd::Label>("name2")->getString(), "唐诗");
    EXPECT_EQ(find<vd::Label>("name3")->getString(), "题0");
}

TEST_F(MySubListTest, RowsStartAtTheTopOrGrowTheContainer) {
    struct Case {
        int rows;
        float innerHeight;
        float firstBackgroundY;
    };
    // The container is never lower than 650. Two rows fit into that, while three need 660, which
    // is 220 each. The first row sits 80 below the top: 650 - 80 = 570 and 660 - 80 = 580. With no
    // rows there is no position to check, so the 0 is unused.
    for (const Case& c : {Case{2, 650, 570}, Case{3, 660, 580}, Case{0, 650, 0}}) {
        SCOPED_TRACE(c.rows);
        http().clear();
        open();
        http().replyNext(200, entries(c.rows));
        advance(0);
        auto* scroll = find<vd::ScrollView>("ScrollView1");
        EXPECT_EQ(scroll->getInnerContainerSize().height, c.innerHeight);
        EXPECT_EQ(scroll->getInnerContainerSize().width, 570);
        EXPECT_EQ(count("name1"), static_cast<size_t>(c.rows));
        if (c.rows > 0) {
            EXPECT_EQ(scroll->getChildByName("name1")->getPositionY(), c.firstBackgroundY);
        }
    }
}

TEST_F(MySubListTest, AcceptedTabCountsOnlyOpenRewards) {
    auto* list = openAccepted(kAccepted);
    EXPECT_EQ(list->getCurTab(), 2);
    // The fourth element is a plain string and is skipped without losing the three real entries.
    EXPECT_EQ(list->getList().size(), 3u);
    // Ids 11 and 13 have protype "0" and are open; 12 has "1" and gets no button.
    EXPECT_EQ(count("name4"), 2u);
    EXPECT_TRUE(visible("btnAll"));
    EXPECT_EQ(textOf("TextCount"), "2");
    // A reward button is tagged with its item id.
    EXPECT_EQ(find<vd::ScrollView>("ScrollView1")->getChildByTag(8)->getName(), "name4");
    // A category id that is not known shows no name.
    std::vector<std::string> categories;
    for (auto* node : ScreenDriver::findAll("name2")) categories.push_back(dynamic_cast<vd::Label*>(node)->getString());
    EXPECT_EQ(categories, (std::vector<std::string>{"唐诗", "", "宋词"}));
}

TEST_F(MySubListTest, CollectingAllSendsJoinedIdsAndAddsTheSumOnce) {
    openAccepted(kAccepted);
    tap("btnAll");
    ASSERT_EQ(http().requestCount(), 3u);
    EXPECT_EQ(http().requests()[2].url, "http://127.0.0.1:18080/buy");
    // Item and question ids are joined with "-" in row order, leaving out the collected 12. The
    // money is 30 + 45 = 75, and number stays 1 although two rewards are taken.
    EXPECT_EQ(lastBody(), "type=propreceive&userid=U1&propid=7-8&number=1&poetryid=11-13&money=75");

    http().replyNext(200, R"({"state": "success", "money": "75"})");
    advance(0);
    EXPECT_EQ(m_data->getUserMoney(), "175");
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip17") + "75" + StringFormat::getJsonString("tongqian"));
    // The old rows go as soon as the reply arrives, before the reloaded list comes in.
    EXPECT_EQ(count("name1"), 0u);
    // The accepted tab is loaded again.
    ASSERT_EQ(http().requestCount(), 4u);
    EXPECT_EQ(lastBody(), "type=getmypoe&userid=U1&limit=1&poetype=2");
    http().replyNext(200, entries(1));
    advance(0);
    // The reload must not add the sum a second time: 100 + 75 stays 175.
    EXPECT_EQ(m_data->getUserMoney(), "175");
    EXPECT_FALSE(visible("btnAll"));
}

TEST_F(MySubListTest, RefusedCollectionAddsNothingAndReloads) {
    openAccepted(kAccepted);
    tap("btnAll");
    http().replyNext(200, R"({"state": "fail", "msg": "stale rewards"})");
    advance(0);
    EXPECT_EQ(m_data->getUserMoney(), "100");
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip18"));
    // A refusal reloads the tab as well, so rows that no longer match the server are replaced.
    EXPECT_EQ(lastBody(), "type=getmypoe&userid=U1&limit=1&poetype=2");
}

TEST_F(MySubListTest, OneRewardHidesItsOwnRowAndEachReplyAddsItsOwnMoney) {
    // Both open rewards carry item 3: the tapped row's button must be the one that hides.
    openAccepted(entries(2, "0"));
    auto* scroll = find<vd::ScrollView>("ScrollView1");
    vd::Node* first = nullptr;
    vd::Node* second = nullptr;
    // Both buttons have the same name and the same item tag, so a lookup by either could not tell
    // them apart. They are taken in child order instead, and the second is tapped by its position.
    for (const auto& child : scroll->getChildren()) {
        if (child->getName() != "name4") continue;
        (first ? second : first) = child.get();
    }
    ASSERT_NE(second, nullptr);
    ScreenDriver::tapPoint(ScreenDriver::centreOf(second));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(lastBody(), "type=propreceive&userid=U1&propid=3&number=1&poetryid=21&money=10");

    // The rest collected before the first reply: the sums must not mix.
    tap("btnAll");
    // Row 21 is still part of the list while its own request waits, so both ids are sent, with 10
    // + 10 = 20.
    EXPECT_EQ(lastBody(), "type=propreceive&userid=U1&propid=3-3&number=1&poetryid=20-21&money=20");
    http().replyNext(200, R"({"state": "success"})");
    advance(0);
    http().replyNext(200, R"({"state": "fail"})");
    advance(0);
    // The first reply belongs to the single reward and adds its 10, even though it names no
    // amount; the second is refused and adds nothing. One sum shared by both requests would have
    // given 120.
    EXPECT_EQ(m_data->getUserMoney(), "110");
}

TEST_F(MySubListTest, DeletingReloadsTheRefusedTabWhateverTheState) {
    open();
    http().replyNext(200, R"({"mypoelist": []})");
    advance(0);
    tap("btnNoOk");
    EXPECT_EQ(find<vd::Button>("btnNoOk")->getNormalTexture(), "Images/Book/BookMySub/btnNoOkSel.png");
    http().replyNext(200, entries(2));
    advance(0);
    EXPECT_EQ(count("name5"), 2u);
    EXPECT_EQ(count("name4"), 0u);
    EXPECT_FALSE(visible("btnAll"));

    tap("name5");  // the topmost row of the two
    // Taken after the tap, so it already includes the delete request. An unchanged count later
    // means that no reload was sent.
    const size_t sent = http().requestCount();
    EXPECT_EQ(lastBody(), "type=deletepoe&poetryid=21&userid=U1");
    // No "state": nothing happens.
    http().replyNext(200, R"({"msg": "?"})");
    advance(0);
    EXPECT_EQ(http().requestCount(), sent);
    EXPECT_EQ(count("name1"), 2u);

    tap("name5");
    // Even a "fail" clears the rows and loads the refused tab again; it is the presence of "state"
    // that counts.
    http().replyNext(200, R"({"state": "fail"})");
    advance(0);
    EXPECT_EQ(count("name1"), 0u);
    EXPECT_EQ(lastBody(), "type=getmypoe&userid=U1&limit=1&poetype=3");
}

TEST_F(MySubListTest, FailedListKeepsTheOldRowsAndChangingTabsLeavesNoDuplicates) {
    open();
    http().replyNext(200, entries(3));
    advance(0);
    tap("btnOk");
    // A failed load leaves the three rows of the former tab in place and unlocks the tabs, so the
    // player can try again.
    http().failNext("timeout");
    advance(0);
    EXPECT_EQ(count("name1"), 3u);
    EXPECT_TRUE(find<vd::Button>("btnChecking")->isEnabled());

    tap("btnOk");
    http().replyNext(200, "not json");
    advance(0);
    EXPECT_EQ(count("name1"), 3u);

    tap("btnChecking");
    http().replyNext(200, entries(1));
    advance(0);
    // One of each part shows that the new row replaced the three old ones and was not added to
    // them.
    EXPECT_EQ(count("name1"), 1u);
    EXPECT_EQ(count("name2"), 1u);
    EXPECT_EQ(count("name3"), 1u);
}

TEST_F(MySubListTest, AddSubLeadsToTheCategoryChoice) {
    open();
    tap("btnAddSub");
    advance(0.5);
    EXPECT_NE(screen<GameAddSub1Layer>(), nullptr);
}

}  // namespace
