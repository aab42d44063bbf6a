#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "net/BackendRequest.h"

namespace vd {
class Text;
}

/// Confirms the unlock of the next training level, pays for it through the backend and
/// has the grid rebuilt.
class GameTrainDanUnlockLayer : public GameScreen {
public:
    static std::shared_ptr<GameTrainDanUnlockLayer> create() {
        return vd::makeNode<GameTrainDanUnlockLayer>();
    }

    bool init() override;

    const std::string& getUnlockDan() const { return m_unlockDan; }
    void setUnlockDan(const std::string& level) { m_unlockDan = level; }
    int getMoney() const { return m_money; }
    void setMoney(int money) { m_money = money; }

    void loadData();
    void onConfirmClick();
    void onCancelClick();
    void sendUnlockHttp();
    void onUnlockHttpRequestCompleted(const BackendReply& reply);

private:
    static bool isUnlocked(const BackendReply& reply);
    /// The player's side of an accepted unlock, from what was sent.
    static void applyUnlock(const BackendReply& reply, const std::string& dan, int money);

    std::string m_unlockDan;
    int m_money = 0;
    vd::Text* m_textTip = nullptr;
    vd::Button* m_btnConfirm = nullptr;
};
