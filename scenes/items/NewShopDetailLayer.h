#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "engine/base/Value.h"
#include "net/BackendRequest.h"

namespace vd {
class Sprite;
class Text;
}  // namespace vd

/// The panel of one shop item: the player picks a count and buys it with the item's
/// currency. A purchase updates the owned list and the balances from the reply.
class NewShopDetailLayer : public GameScreen {
public:
    static std::shared_ptr<NewShopDetailLayer> create() {
        return vd::makeNode<NewShopDetailLayer>();
    }

    bool init() override;

    const vd::ValueMap& getVmPro() const { return m_vmPro; }
    void setVmPro(const vd::ValueMap& item) { m_vmPro = item; }
    int getSceneFlag() const { return m_sceneFlag; }
    void setSceneFlag(int flag) { m_sceneFlag = flag; }

    /// Fills the panel from the item set with setVmPro.
    void onSend();
    void onAddClick();
    void onReduceClick();
    void onBuy1Click();
    void onBuy2Click();
    void onCloseClick();
    void onHttpRequestCompleted(const BackendReply& reply);

    int getCount() const { return m_count; }
    int getTotal() const { return m_total; }
    int getCurrency() const { return m_currency; }

private:
    /// What a purchase was sent with; its reply applies exactly that.
    struct Purchase {
        int currency;
        int total;
    };
    static bool isBought(const BackendReply& reply);
    /// The player's side of a purchase; runs whether or not the panel is still open.
    static void saveSelfPro(const rapidjson::Value& document, Purchase sent);
    void setBusy(bool busy);
    void showCount();
    /// Opens the shortfall notice, or sends the purchase when `balance` covers the total.
    void buy(long long balance, int sceneFlag, int moneyType);
    void sendBuy(int moneyType);
    /// A successful purchase advances the shop-purchase tasks.
    static void reportPurchaseTask();

    vd::ValueMap m_vmPro;
    int m_count = 1;
    int m_unitPrice = 0;
    int m_total = 0;
    int m_maxCount = 0;
    int m_currency = 1;
    int m_sceneFlag = 0;

    vd::Button* m_btnClose = nullptr;
    vd::Button* m_btnAdd = nullptr;
    vd::Button* m_btnReduce = nullptr;
    vd::Button* m_btnBuy1 = nullptr;
    vd::Button* m_btnBuy2 = nullptr;
    vd::Text* m_textName = nullptr;
    vd::Text* m_textCount = nullptr;
    vd::Text* m_textIntro = nullptr;
    vd::Text* m_textMoney1 = nullptr;
    vd::Text* m_textMoney2 = nullptr;
    vd::Sprite* m_money1Bg = nullptr;
    vd::Sprite* m_money2Bg = nullptr;
    vd::Sprite* m_imageDetail = nullptr;
    vd::Sprite* m_topDetailBg = nullptr;
};
