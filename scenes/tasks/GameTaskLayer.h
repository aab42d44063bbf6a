#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/GameScreen.h"

namespace vd {
class Sprite;
class Text;
}  // namespace vd

struct BackendReply;

/// The task board: the three task slots with their actions, reward boxes and countdowns,
/// the activity points with the activity box, and the three daily gift windows.
class GameTaskLayer : public GameScreen {
public:
    static std::shared_ptr<GameTaskLayer> create() { return vd::makeNode<GameTaskLayer>(); }

    bool init() override;

    /// Rebuilds all three rows, the activity texts and the box picture; starts both timers.
    void loadData();
    /// Rebuilds one slot's row ("1" to "3") and the activity texts.
    void loadSingleData(const std::string& slot);
    void getFirstTask();
    void sendHttpGetTask(int slot);
    void updateTaskTime(float dt);
    void gameUpdateGiftTime(float dt);

    void onBtnClick(const std::string& flag, const std::string& taskId,
                    const std::string& relationId, const std::string& cost, const std::string& slot,
                    const std::string& boxPropId);
    void onSeeBoxBtnClick(const std::string& taskId, const std::string& boxPropId);
    void onGetGiftClick(int n);
    void sendGetGift(int n);
    void onGetClick();
    void onCloseClick();

    /// The inventory refresh; `slot`, unless "-1", has its row rebuilt after the reply.
    void updateSelfPack(const std::string& unused, const std::string& slot);

    int getGiftFlag(int n) const { return m_giftFlags.at(static_cast<size_t>(n - 1)); }

private:
    void buildRow(int slot, const std::string& unlockPrice, const std::string& refreshPrice);
    void removeRow(int slot);
    void updateActivityTexts();
    void updateBoxPicture();
    void showCountdown(const std::string& payload);
    void onFetchReply(const BackendReply& reply, int slot, bool firstTask);
    /// The player's side of a task fetch; runs whether or not the board is still open.
    static void storeFetched(const BackendReply& reply, int slot);
    /// The coins of a granted gift, "" for any other reply.
    static std::string giftAmount(const BackendReply& reply);
    void onGiftReply(const BackendReply& reply);
    void setGiftButtonsEnabled(bool enabled);
    std::string unlockPrice() const;

    vd::Button* m_btnClose = nullptr;
    vd::Text* m_textCurAct = nullptr;
    vd::Text* m_textActivity = nullptr;
    vd::Button* m_btnGet = nullptr;
    std::array<vd::Button*, 3> m_btnGetGift{};
    vd::Button* m_btn1Ref = nullptr;
    vd::Text* m_text1Ref = nullptr;
    vd::Button* m_btn2Ref = nullptr;
    vd::Sprite* m_spBtn2Ref = nullptr;

    std::array<std::string, 3> m_relationIds;
    // The unlock price the locked rows were built with.
    std::string m_lockedPrice;
    std::array<int, 3> m_giftFlags{};
};
