/*
 * Drives the nine-level practice grid through a simulated screen, from the look of each level to
 * paying for the next one. A test stores the player's dans and coins in GameData, opens the grid
 * and taps controls by name. Where a tap sends an HTTP request, the test answers it by hand,
 * advances time, often by zero, so that pending work runs, and then checks GameData, toasts,
 * events and the redrawn grid.
 */
#include <functional>
#include <string>
#include <vector>

#include "app/GameEvents.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "scenes/items/NewShopNotEnoughLayer.h"
#include "scenes/library/GameSubLibLayer.h"
#include "scenes/practice/GameTrain1Layer.h"
#include "scenes/practice/GameTrain2Layer.h"
#include "scenes/practice/GameTrainDanUnlockLayer.h"
#include "tests/support/Harness.h"

namespace {

class TrainLevelsTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        m_data = GameData::getInstance();
        m_data->setUserID("U1");
        m_data->setUserMoney("5000");
    }

    // Both dans are stored before the scene starts, so the grid is drawn from them. Calling this
    // again within a test starts a fresh scene for the next case.
    GameTrain1Layer* openGrid(const std::string& userDan, const std::string& unlockDan) {
        m_data->setUserDan(userDan);
        m_data->setUnlockDan(unlockDan);
        return start<GameTrain1Layer>();
    }

    /// "1" open, "2" next, "3" locked, read back from each level button's picture.
    std::string states() {
        // An unexpected number of buttons or locks is returned as a sentence, so the caller's
        // comparison with nine characters fails and prints the reason.
        std::string out;
        for (int i = 1; i <= 9; ++i) {
            const std::string level = std::to_string(i);
            auto buttons = ScreenDriver::findAll("name1" + level);
            if (buttons.size() != 1) return "level " + level + " has " + std::to_string(buttons.size()) + " buttons";
            const std::string image = dynamic_cast<vd::Button*>(buttons[0])->getNormalTexture();
            if (image == "Images/Train/TDan" + level + ".png") {
                out += "1";
            } else if (image == "Images/Train/TDanGray" + level + ".png") {
                out += "3";
            } else {
                out += "?";
            }
        }
        // The level with the lock is the one offered.
        auto locks = ScreenDriver::findAll("name2");
        if (locks.size() > 1) return "several locks";
        if (locks.size() == 1) {
            // The lock sits 40 left of and 40 above its button, so its position tells which level
            // it marks. For a button at (200, 0) the lock is at (160, 40), and that level becomes
            // 2 whatever its picture gave.
            const vd::Vec2 at = locks[0]->getPosition();
            for (int i = 1; i <= 9; ++i) {
                const vd::Vec2 button = ScreenDriver::findAll("name1" + std::to_string(i))[0]->getPosition();
                if (button.x - 40 == at.x && button.y + 40 == at.y) out[static_cast<size_t>(i) - 1] = '2';
            }
        }
        return out;
    }

    GameTrainDanUnlockLayer* unlockPopup() { return find<GameTrainDanUnlockLayer>(screen<GameTrain1Layer>()); }

    GameData* m_data = nullptr;
};

TEST_F(TrainLevelsTest, GridStatesFollowTheHigherOfMatchDanAndUnlockedDan) {
    struct Case {
        const char* userDan;
        const char* unlockDan;
        const char* states;
    };
    // The higher dan counts: 3 and 5 give five open levels, level 6 next and 7 to 9 locked. At 9
    // nothing is left to offer. Empty or non-numeric text counts as 0, so the empty pair offers
    // level 1, and x with 1 offers level 2.
    const Case cases[] = {
        {"3", "5", "111112333"},
        {"6", "2", "111111233"},
        {"9", "0", "111111111"},
        {"", "", "233333333"},
        {"x", "1", "123333333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.userDan) + "/" + c.unlockDan);
        openGrid(c.userDan, c.unlockDan);
        EXPECT_EQ(states(), c.states);
    }
}

TEST_F(TrainLevelsTest, GridIsLaidOutFromTheReference) {
    openGrid("1", "");
    const vd::Vec2 ref = find<vd::ImageView>("ImageRef")->getPosition();
    // Offsets from ImageRef, row by row: three columns 200 apart, each further row 200 lower.
    // Level 6, at index 5, lies at (400, -200).
    const vd::Vec2 expected[] = {{0, 0}, {200, 0}, {400, 0}, {0, -200}, {200, -200}, {400, -200}, {0, -400}, {200, -400}, {400, -400}};
    for (int i = 0; i < 9; ++i) {
        const vd::Vec2 at = find<vd::Button>("name1" + std::to_string(i + 1))->getPosition();
        EXPECT_EQ(at.x, ref.x + expected[i].x) << i + 1;
        EXPECT_EQ(at.y, ref.y + expected[i].y) << i + 1;
    }
    EXPECT_EQ(find<vd::Sprite>("spTop")->getPositionX(), 320);
}

TEST_F(TrainLevelsTest, UnlockPriceComesFromTheTextsForLevelsTwoToNine) {
    for (int level = 2; level <= 9; ++level) {
        EXPECT_EQ(GameTrain1Layer::calUnlockMoney(std::to_string(level)),
                  std::stoi(StringFormat::getJsonString("UnlockDanMoney" + std::to_string(level))));
    }
    // Outside 2 to 9 the price is 0, which makes level 1 free.
    EXPECT_EQ(GameTrain1Layer::calUnlockMoney("1"), 0);
    EXPECT_EQ(GameTrain1Layer::calUnlockMoney("10"), 0);
    EXPECT_EQ(GameTrain1Layer::calUnlockMoney(""), 0);
}

TEST_F(TrainLevelsTest, LockedLevelShowsTheHigherShorterToast) {
    openGrid("3", "5");
    // With dan 5 the level on offer is 6, so 8 lies beyond it and answers with a toast.
    tap("name18");
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("Tip9"));
    vd::Label* toast = nullptr;
    for (const auto& child : screen<GameTrain1Layer>()->getRoot()->getChildren()) {
        if (child->getLocalZOrder() == 800) toast = dynamic_cast<vd::Label*>(child.get());
    }
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->getPositionY(), 580);
    // The two steps bracket the fade: still visible after 1.9 seconds, gone after 2.1.
    advance(1.9);
    EXPECT_GT(toast->getOpacity(), 0);
    advance(0.2);
    EXPECT_EQ(toast->getOpacity(), 0);
    EXPECT_EQ(unlockPopup(), nullptr);
    EXPECT_EQ(http().requestCount(), 0u);
}

TEST_F(TrainLevelsTest, OpenLevelStartsPracticeAtThatLevel) {
    openGrid("3", "5");
    tap("name14");
    advance(0.5);
    EXPECT_EQ(m_data->getTrainDan(), "4");
    ASSERT_NE(screen<GameTrain2Layer>(), nullptr);
}

TEST_F(TrainLevelsTest, UnlockPaysRebuildsTheGridOnceAndClosesThePopup) {
    openGrid("3", "5");
    tap("name16");
    auto* popup = unlockPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getUnlockDan(), "6");
    EXPECT_EQ(popup->getMoney(), GameTrain1Layer::calUnlockMoney("6"));
    const std::string price = std::to_string(popup->getMoney());
    EXPECT_EQ(textOf("TextTip"), StringFormat::getJsonString("UnlockDanTip1") + price +
                                     StringFormat::getJsonString("UnlockDanTip2"));
    // The pop-up blocks the grid below.
    tap("name12");
    // Level 2 is open, so a tap that got through would have stored 2 here.
    EXPECT_EQ(m_data->getTrainDan(), "");

    tap("btnConfirm");
    // The second tap comes while the first request is unanswered and must not send, or pay for,
    // another.
    tap("btnConfirm");
    ASSERT_EQ(http().requestCount(), 1u);
    const auto request = http().requests()[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:18080/sub");
    EXPECT_EQ(request.tag, "POST TEST");
    // The body ends in logTime and the milliseconds, with no equals sign between them. The match
    // relies on getMilliSec still giving the value it gave at the tap.
    EXPECT_EQ(request.body, "type=unlock&userid=U1&dan=6&money=" + price + "&logTime" +
                                std::to_string(StringFormat::getMilliSec()));

    http().replyNext(200, R"({"state": true, "unlock": "6", "money": "3400"})");
    advance(0);
    // The expected balance is worked out from the price in the pop-up, not from the money field of
    // the reply.
    EXPECT_EQ(m_data->getUserMoney(), std::to_string(5000 - std::stoi(price)));
    EXPECT_EQ(m_data->getUnlockDan(), "6");
    EXPECT_EQ(unlockPopup(), nullptr);
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back().name, GameEvents::kUpdateTrainList);
    EXPECT_EQ(toasts().back(), StringFormat::getJsonString("UnlockDanTip3"));
    // Unlocking 6 moves everything on by one, on the same screen: 7 is now on offer, 8 and 9 stay
    // locked.
    EXPECT_EQ(states(), "111111233");
}

TEST_F(TrainLevelsTest, AnUnlockPaidAfterThePopupClosedStillOpensTheLevel) {
    openGrid("3", "5");
    tap("name16");
    const int price = unlockPopup()->getMoney();
    tap("btnConfirm");
    tap("btnCancel");
    advance(0);
    ASSERT_EQ(unlockPopup(), nullptr);
    // The reply finds no pop-up any more, yet coins, dan and grid must still change. Otherwise the
    // player would have paid without seeing the level open.
    http().replyNext(200, R"({"state": true})");
    advance(0);
    EXPECT_EQ(m_data->getUserMoney(), std::to_string(5000 - price));
    EXPECT_EQ(m_data->getUnlockDan(), "6");
    EXPECT_EQ(states(), "111111233");
}

TEST_F(TrainLevelsTest, CoinsDecideBetweenTheRequestAndTheShortfallNotice) {
    const int price = GameTrain1Layer::calUnlockMoney("6");
    struct Case {
        int coins;
        bool sends;
    };
    // The limit is inclusive: exactly the price sends the request, one coin less brings up the
    // notice.
    for (const Case& c : {Case{price, true}, Case{price - 1, false}}) {
        SCOPED_TRACE(c.coins);
        http().clear();
        m_data->setUserMoney(std::to_string(c.coins));
        openGrid("3", "5");
        tap("name16");
        tap("btnConfirm");
        advance(0);
        EXPECT_EQ(http().requestCount(), c.sends ? 1u : 0u);
        // The search needs a pop-up to look in, so a closed one counts as no notice.
        auto* notice = unlockPopup() ? find<NewShopNotEnoughLayer>(unlockPopup()) : nullptr;
        EXPECT_EQ(notice != nullptr, !c.sends);
        if (notice) {
            EXPECT_EQ(notice->getBuyFlag(), 1);
            EXPECT_EQ(notice->getSceneFlag(), 3);
        }
    }
}

TEST_F(TrainLevelsTest, FirstLevelIsOfferedForNothing) {
    openGrid("", "");
    // Empty coin text has to be enough for level 1, whose price is 0.
    m_data->setUserMoney("");
    tap("name11");
    ASSERT_NE(unlockPopup(), nullptr);
    tap("btnConfirm");
    ASSERT_EQ(http().requestCount(), 1u);
    EXPECT_NE(http().requests()[0].body.find("&dan=1&money=0&logTime"), std::string::npos);
}

TEST_F(TrainLevelsTest, OnlyATrueStateChangesAnything) {
    struct Case {
        const char* name;
        std::function<void(vd::RecordingHttpTransport&)> answer;
        bool popupStays;
    };
    // A state other than boolean true, including the text "true", is a final answer and closes the
    // pop-up. A reply without a state, or no reply at all, leaves it open. Coins and dan stay as
    // they were in both groups.
    const Case cases[] = {
        {"refused", [](auto& h) { h.replyNext(200, R"({"state": false, "msg": "price changed"})"); }, false},
        {"state as text", [](auto& h) { h.replyNext(200, R"({"state": "true"})"); }, false},
        {"no state", [](auto& h) { h.replyNext(200, R"({"msg": "x"})"); }, true},
        {"not an object", [](auto& h) { h.replyNext(200, "[true]"); }, true},
        {"transfer failed", [](auto& h) { h.failNext("refused"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http().clear();
        m_data->setUserMoney("5000");
        openGrid("3", "5");
        tap("name16");
        tap("btnConfirm");
        c.answer(http());
        advance(0);
        EXPECT_EQ(m_data->getUserMoney(), "5000");
        EXPECT_EQ(m_data->getUnlockDan(), "5");
        EXPECT_EQ(unlockPopup() != nullptr, c.popupStays);
        EXPECT_EQ(states(), "111112333");
        if (c.popupStays) {
            // The player may try again.
            tap("btnConfirm");
            // First attempt plus retry: an unanswered or unreadable request must not leave the
            // confirm button blocked.
            EXPECT_EQ(http().requestCount(), 2u);
        }
    }
}

TEST_F(TrainLevelsTest, CancelClosesThePopupAndBackReturnsToTheHub) {
    openGrid("3", "5");
    tap("name16");
    tap("btnCancel");
    advance(0);
    EXPECT_EQ(unlockPopup(), nullptr);
    EXPECT_EQ(http().requestCount(), 0u);
    tap("btnBack");
    advance(0.5);
    EXPECT_NE(screen<GameSubLibLayer>(), nullptr);
}

}  // namespace
