#pragma once

#include <memory>

#include "app/GameScreen.h"
#include "engine/base/Value.h"
#include "net/BackendRequest.h"

namespace vd {
class Text;
}

/// The activity box pop-up: the current box's name and possible contents, and the button
/// that opens it once the activity has reached the threshold.
class GameGetBoxLayer : public GameScreen {
public:
    static std::shared_ptr<GameGetBoxLayer> create() { return vd::makeNode<GameGetBoxLayer>(); }

    bool init() override;

    /// Asks for the box contents and hides the confirm button while the box is locked.
    void onSend();
    void sendSeeActBox();
    void onSeeActBoxHttpRequestCompleted(const BackendReply& reply);
    void loadData();
    void onConfirmClick();
    void sendOpenBox();
    void onOpenBoxHttpRequestCompleted(const BackendReply& reply);
    void updateSelfPack();
    void onCloseClick();

private:
    static bool isOpened(const BackendReply& reply);
    bool isUnlocked() const;
    void setButtonsEnabled(bool enabled);

    vd::ValueVector m_boxProps;
    vd::Text* m_textBoxName = nullptr;
    vd::Text* m_textInfo = nullptr;
    vd::Button* m_btnClose = nullptr;
    vd::Button* m_btnConfirm = nullptr;
};
