/*
 * Drives the share pop-up through its static reply handler, onShareResponse, and through its
 * buttons, using the harness's HTTP queue, key store, event list and toasts. A share result first
 * becomes a money request, and it is the reply to that request, delivered by the next tick, that
 * changes the balance and the stored date. The tests therefore check the request first, then queue
 * a reply, tick and check the effects. Balance, ShareDate and the event list carry over within a
 * test, so the table tests either reset them for each row or keep a running total.
 */
#include <gmock/gmock.h>

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/network/HttpClient.h"
#include "scenes/social/GameShareLayer.h"
#include "tests/scenes/social/PopupHost.h"
#include "tests/support/Harness.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class GameShareLayerTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        GameData::getInstance()->setUserID("1001");
        GameData::getInstance()->setUserMoney("500");
    }

    // The tick is what puts the new scene in place, so nodes can be tapped or looked up once this
    // returns.
    void openPopup() {
        runPopup(GameShareLayer::create());
        advance(0);
    }

    // Counts exact name matches over the whole test so far. Nothing here clears the list, so table
    // tests must compare totals and not counts per row.
    size_t countEvents(const std::string& name) const {
        size_t n = 0;
        for (const auto& e : events()) n += e.name == name ? 1 : 0;
        return n;
    }

    // The four strings are joined in the order the toast shows them: success text, "added" text,
    // amount, currency.
    std::string rewardToast() const {
        return StringFormat::getJsonString("ShareSuccess") + StringFormat::getJsonString("AddTip") +
               StringFormat::getJsonString("ShareAddMoney") +
               StringFormat::getJsonString("tongqian");
    }
};

TEST_F(GameShareLayerTest, FirstShareEverIsRewardedAndRemembered) {
    openPopup();
    GameShareLayer::onShareResponse("1");
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, StringFormat::getJsonString("SERVER_URL_BUY"));
    EXPECT_EQ(request.tag, "POSTADDMONEY");
    // The match stops at logTime=, which leaves the time value that follows it unchecked.
    EXPECT_THAT(request.body,
                StartsWith("type=diamoney&userid=1001&money=" +
                           StringFormat::getJsonString("ShareAddMoney") + "&smoney=0&logTime="));

    http().replyNext(200, R"({"state":"success"})");
    advance(0);
    // The reward is added to the old balance: with an amount of 200, 500 becomes 700. The sum is
    // worked out from the string table so that a new amount there does not break this test.
    EXPECT_EQ(
        GameData::getInstance()->getUserMoney(),
        std::to_string(500 + vd::Value(StringFormat::getJsonString("ShareAddMoney")).asInt()));
    EXPECT_EQ(store().getStringForKey("ShareDate", ""), "2026-12-23");
    EXPECT_EQ(countEvents("ShareSuccessMoney"), 1u);
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), rewardToast());
    EXPECT_EQ(vd::HttpClient::getInstance()->getTimeoutForConnect(), 5);
    EXPECT_EQ(vd::HttpClient::getInstance()->getTimeoutForRead(), 5);

    advance(2.6);
    EXPECT_TRUE(toasts().empty()) << "this pop-up's toasts remove themselves";
}

// The stored date and today, 2026-12-23, must differ in month and also in day. 2026-12-22 fails on
// the month, 2026-11-23 on the day, and 2025-12-23 on both, since a different year does not count.
// 2026-11-22 passes. No pop-up is opened here, so the handler has to work without one.
TEST_F(GameShareLayerTest, RewardIsAskedOnlyWhenMonthAndDayBothDiffer) {
    struct Case {
        const char* name;
        const char* stored;
        const char* result;
        const char* moneyField;  // nullptr: no money field at all
        bool rewarded;
    };
    const Case cases[] = {
        {"same day", "2026-12-23", "1", "&money=0&", false},
        {"same day number, other month", "2026-11-23", "1", "&money=0&", false},
        {"same month, other day", "2026-12-22", "1", "&money=0&", false},
        {"month and day differ", "2026-11-22", "1", "&money=200&", true},
        {"last year same date", "2025-12-23", "1", "&money=0&", false},
        {"share not done", "", "0", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count of one request below would fail from the second row on.
        http().clear();
        // A rewarded row raises the balance, so each row starts again from 500.
        GameData::getInstance()->setUserMoney("500");
        store().setStringForKey("ShareDate", c.stored);
        GameShareLayer::onShareResponse(c.result);
        ASSERT_EQ(http().requestCount(), 1u);
        const std::string body = http().requests()[0].body;
        if (c.moneyField) {
            EXPECT_THAT(body, HasSubstr(c.moneyField));
        } else {
            // The leading & matters: "smoney=" also contains "money=", so a search without it
            // would match the field that is expected to be there.
            EXPECT_THAT(body, Not(HasSubstr("&money=")));
            EXPECT_THAT(body, HasSubstr("&userid=1001&smoney=0&"));
        }
        http().replyNext(200, R"({"state":"success"})");
        advance(0);
        // Each row gets a success reply, so success alone must not pay. What was asked for in the
        // request decides.
        EXPECT_EQ(GameData::getInstance()->getUserMoney() != "500", c.rewarded);
        // The "same day" row has today's date in the store before the share, so it matches there
        // without a reward.
        EXPECT_EQ(store().getStringForKey("ShareDate", "") == "2026-12-23",
                  c.rewarded || std::string(c.stored) == "2026-12-23");
    }
    // Totals over all rows: the one rewarded row raises the money event, and an unrewarded row
    // with a success reply raises neither event.
    EXPECT_EQ(countEvents("ShareSuccessMoney"), 1u);
    EXPECT_EQ(countEvents("ShareSuccessNoMoney"), 0u);
}

// A reply that is an object without success raises the no-money event. A failed transfer or a
// reply that is not an object raises none. In all four rows the balance and the date stay as they
// were.
TEST_F(GameShareLayerTest, RepliesWithoutSuccess) {
    struct Case {
        const char* name;
        bool fail;
        const char* body;
        size_t noMoneyEvents;
    };
    const Case cases[] = {
        {"refused", false, R"({"state":"share_error"})", 1},
        {"no state", false, R"({"msg":"?"})", 1},
        {"transfer failed", true, "", 0},
        {"not an object", false, R"(["success"])", 0},
    };
    openPopup();
    // Running total that follows the uncleared event list: 1, 2, 2, 2 after the four rows.
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameShareLayer::onShareResponse("1");
        if (c.fail) {
            http().failNext("down");
        } else {
            http().replyNext(200, c.body);
        }
        advance(0);
        expected += c.noMoneyEvents;
        EXPECT_EQ(countEvents("ShareSuccessNoMoney"), expected);
        EXPECT_EQ(GameData::getInstance()->getUserMoney(), "500");
        EXPECT_EQ(store().getStringForKey("ShareDate", ""), "");
    }
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("ShareSuccess"));
}

TEST_F(GameShareLayerTest, ButtonsCallTheHostAndSurviveAMissingMethod) {
    openPopup();
    tap("btnShareFriend");
    tap("btnShareCircle");
    EXPECT_THAT(host().calls,
                ::testing::ElementsAre("WXShareMsgToFriends", "WXShareMsgToFriendsCircle"));
    // "()V" is the JNI signature of a method with no arguments and no result. With the method
    // gone, the tap must neither crash nor add a third call.
    host().removeMethod("WXShareMsgToFriends", "()V");
    tap("btnShareFriend");
    EXPECT_EQ(host().calls.size(), 2u);
    // Tapping a share button sends nothing to the server. The money request waits for
    // onShareResponse.
    EXPECT_EQ(http().requestCount(), 0u);
    tap("btnClose");
    advance(0);
    EXPECT_EQ(screen<GameShareLayer>(), nullptr);
}
