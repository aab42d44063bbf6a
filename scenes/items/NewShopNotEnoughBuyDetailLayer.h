#pragma once

#include <memory>

#include "app/GameScreen.h"
#include "net/BackendRequest.h"

/// The confirmation of one coin pack: exchanges its diamond price for its coins.
class NewShopNotEnoughBuyDetailLayer : public GameScreen {
public:
    static std::shared_ptr<NewShopNotEnoughBuyDetailLayer> create() {
        return vd::makeNode<NewShopNotEnoughBuyDetailLayer>();
    }

    bool init() override;

    int getChoiceType() const { return m_choiceType; }
    void setChoiceType(int pack) { m_choiceType = pack; }
    int getSceneFlag() const { return m_sceneFlag; }
    void setSceneFlag(int flag) { m_sceneFlag = flag; }

    /// The panel shows nothing pack-specific; kept for the openers' call sequence.
    void onLoadData() {}
    void onConfirmClick();
    void sendBuyHttp();
    void onBuyHttpRequestCompleted(const BackendReply& reply);
    void onCloseClick();

private:
    /// Tells the screens of the opener that the balances changed.
    static void dispatchSceneEvents(int sceneFlag);
    static bool isExchanged(const BackendReply& reply);

    int m_choiceType = 0;
    int m_sceneFlag = 0;
    int m_price = 0;
    int m_amount = 0;
    vd::Button* m_btnConfirm = nullptr;
};
