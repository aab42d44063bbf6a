#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "engine/base/Value.h"

namespace vd {
class Text;
}  // namespace vd

struct BackendReply;

/// The task box: shows what a task's reward box holds (mode 1) or, in mode 2, ends a
/// complete task for its box and activity points and sets the slot waiting.
class GameGetTaskBoxLayer : public GameScreen {
public:
    static std::shared_ptr<GameGetTaskBoxLayer> create() {
        return vd::makeNode<GameGetTaskBoxLayer>();
    }

    bool init() override;

    virtual int getFlagCom() const { return m_flagCom; }
    virtual void setFlagCom(int value) { m_flagCom = value; }
    virtual std::string getTaskId() const { return m_taskId; }
    virtual void setTaskId(const std::string& value) { m_taskId = value; }
    virtual std::string getBoxPropId() const { return m_boxPropId; }
    virtual void setBoxPropId(const std::string& value) { m_boxPropId = value; }
    virtual std::string getRelationId() const { return m_relationId; }
    virtual void setRelationId(const std::string& value) { m_relationId = value; }
    virtual std::string getStrAt() const { return m_strAt; }
    virtual void setStrAt(const std::string& value) { m_strAt = value; }

    /// Asks for the box contents; called by the board after the setters.
    void onSend();
    void onSendHttpRequestCompleted(const BackendReply& reply);
    void loadData();
    void onConfirmClick();
    void onCloseClick();
    void sendEndTask();
    void onEndTaskHttpRequestCompleted(const BackendReply& reply);
    void updateSelfPack();

    const vd::ValueVector& getBoxProps() const { return m_boxProps; }

private:
    /// The player's side of an ended task, from what was sent.
    static void storeEnded(const BackendReply& reply, const std::string& relationId,
                           const std::string& strAt);
    void setButtonsEnabled(bool enabled);

    vd::ValueVector m_boxProps;
    int m_flagCom = 0;
    std::string m_taskId;
    std::string m_boxPropId;
    std::string m_relationId;
    std::string m_strAt;

    vd::Text* m_textBoxName = nullptr;
    vd::Text* m_textInfo = nullptr;
    vd::Button* m_btnClose = nullptr;
    vd::Button* m_btnConfirm = nullptr;
};
