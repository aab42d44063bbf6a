#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"

namespace vd {
class ImageView;
class Sprite;
class Text;
}  // namespace vd

struct BackendReply;

/// The task detail: confirms unlocking a locked slot (flag "3", which then fetches the
/// slot's first task) or refreshing an unfinished task (flag "1"), both paid in diamonds.
class GameTask2Layer : public GameScreen {
public:
    static std::shared_ptr<GameTask2Layer> create() { return vd::makeNode<GameTask2Layer>(); }

    bool init() override;

    virtual std::string getTaskId() const { return m_taskId; }
    virtual void setTaskId(const std::string& value) { m_taskId = value; }
    virtual std::string getRelId() const { return m_relId; }
    virtual void setRelId(const std::string& value) { m_relId = value; }
    virtual std::string getFlag() const { return m_flag; }
    virtual void setFlag(const std::string& value) { m_flag = value; }
    virtual std::string getCostMoney() const { return m_costMoney; }
    virtual void setCostMoney(const std::string& value) { m_costMoney = value; }
    virtual std::string getStrAt() const { return m_strAt; }
    virtual void setStrAt(const std::string& value) { m_strAt = value; }

    /// Fills the pop-up for its flag; called by the board after the setters.
    void loadData();
    void onConfirmClick();
    void onCloseClick();
    void sendOpenTask();
    void sendRendTask();
    void onGetTaskHttpRequestCompleted(const BackendReply& reply);
    void onRendTaskHttpRequestCompleted(const BackendReply& reply);

private:
    void setButtonsEnabled(bool enabled);
    /// The unlock's task fetch; it runs on even when the pop-up has closed.
    static void sendGetTask(const std::weak_ptr<GameTask2Layer>& popup, const std::string& slot);
    static bool hasTask(const BackendReply& reply);
    static void spendDiamonds(const std::string& cost);
    // The player's side of the replies, from what was sent.
    static void storeDealtTask(const BackendReply& reply, const std::string& slot);
    static void storeRefreshedTask(const BackendReply& reply, const std::string& slot,
                                   const std::string& cost, const std::string& relationId);

    std::string m_taskId;
    std::string m_relId;
    std::string m_flag;
    std::string m_costMoney;
    std::string m_strAt;

    vd::Button* m_btnClose = nullptr;
    vd::Button* m_btnConfirm = nullptr;
    vd::Text* m_textContent = nullptr;
    vd::Sprite* m_spTop = nullptr;
    vd::Sprite* m_gameTask2MBg = nullptr;
    vd::Sprite* m_spSmallBg = nullptr;
    vd::ImageView* m_spTool = nullptr;
};
