/*
 * Runs the panel in which one shop item is counted and bought. The opener hands over the record
 * through setVmPro and then calls onSend, which settles the price, the currency and the count
 * limit; the add and reduce buttons keep m_total in step with m_count from there on. Both buy
 * buttons go through buy, which weighs a balance against m_total and either opens the shortfall
 * notice or sends the request. The reply is handled in two parts: saveSelfPro changes the player's
 * data through GameData without touching the panel, and onHttpRequestCompleted unlocks the panel
 * and closes it after a success.
 */
#include "scenes/items/NewShopDetailLayer.h"

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/items/NewPackageItems.h"
#include "scenes/items/NewShopNotEnoughLayer.h"
#include "scenes/tasks/TaskCommon.h"

namespace {

std::string text(const vd::ValueMap& record, const char* key) {
    return ItemRecord::get(record, key);
}

// Gives an empty string for a non-object, an absent key or a value that is not a JSON string, so a
// bare number 5 reads as empty while "5" is returned. The explicit length keeps text with an
// embedded zero byte whole.
std::string member(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return "";
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return "";
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

int toInt(const std::string& decimal) { return vd::Value(decimal).asInt(); }

// The members of a purchase reply's "thisprop" that make up the new owned record.
constexpr const char* kOwnedKeys[] = {"propname",  "text",     "prop",   "proptouserid", "number",
                                      "date",      "proptype", "fmoney", "maxnum",       "propid",
                                      "synthesis", "pid",      "sdate",  "imgurl",       "quality"};

}  // namespace

// Binds widgets and handlers without filling them: create takes no item, so the content has to
// wait for setVmPro and onSend.
bool NewShopDetailLayer::init() {
    if (!initScreen("NewShopDetailLayer")) return false;
    makeModal();

    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_btnAdd = bindWidget<vd::Button>("btnAdd");
    m_btnReduce = bindWidget<vd::Button>("btnReduce");
    m_btnBuy1 = bindWidget<vd::Button>("btnBuy1");
    m_btnBuy2 = bindWidget<vd::Button>("btnBuy2");
    m_textName = bindWidget<vd::Text>("TextName");
    m_textCount = bindWidget<vd::Text>("TextCount");
    m_textIntro = bindWidget<vd::Text>("TextIntro");
    m_textMoney1 = bindWidget<vd::Text>("TextMoney1");
    m_textMoney2 = bindWidget<vd::Text>("TextMoney2");
    m_money1Bg = bindWidget<vd::Sprite>("Money1Bg");
    m_money2Bg = bindWidget<vd::Sprite>("Money2Bg");
    m_imageDetail = bindWidget<vd::Sprite>("ImageDetail");
    m_topDetailBg = bindWidget<vd::Sprite>("TopDetailBg");

    bindButton(m_btnClose, Press::Ended, [this] { onCloseClick(); });
    bindButton(m_btnAdd, Press::Ended, [this] { onAddClick(); });
    bindButton(m_btnReduce, Press::Ended, [this] { onReduceClick(); });
    bindButton(m_btnBuy1, Press::Ended, [this] { onBuy1Click(); });
    bindButton(m_btnBuy2, Press::Ended, [this] { onBuy2Click(); });
    return true;
}

void NewShopDetailLayer::onSend() {
    m_textName->setString(text(m_vmPro, "propname"));
    m_textIntro->setString(text(m_vmPro, "text"));
    m_imageDetail->setTexture(ItemRecord::iconImage(text(m_vmPro, "imgurl")));

    // A coin price other than "0" wins: money "30" gives currency 1 and a unit price of 30. With
    // money "0" the diamond price in smoney is used under currency 2.
    if (text(m_vmPro, "money") != "0") {
        m_currency = 1;
        m_unitPrice = toInt(text(m_vmPro, "money"));
    } else {
        m_currency = 2;
        m_unitPrice = toInt(text(m_vmPro, "smoney"));
    }
    // Needed here because the item can be bought before the count is ever changed, and buy
    // compares the balance with m_total.
    m_total = m_count * m_unitPrice;
    m_maxCount = toInt(text(m_vmPro, "maxnum"));
    m_textMoney2->setString(std::to_string(m_unitPrice));

    const std::string frame = NewPackageItems::panelFrame(text(m_vmPro, "quality"));
    // With no frame name for this quality, the background keeps the texture it already has.
    if (!frame.empty()) m_topDetailBg->setTexture(frame);
}

// Callers change m_count first, since the total is worked out again from it: 3 pieces at 20 make
// 60. The other currency's text is left as it was.
void NewShopDetailLayer::showCount() {
    m_textCount->setString(std::to_string(m_count));
    m_total = m_count * m_unitPrice;
    if (m_currency == 2) m_textMoney2->setString(std::to_string(m_total));
    if (m_currency == 1) m_textMoney1->setString(std::to_string(m_total));
}

void NewShopDetailLayer::onAddClick() {
    // The count starts at 1, so a limit of 1 or below keeps it there; with a limit of 5, the tap
    // at 5 does nothing.
    if (m_count >= m_maxCount) return;
    ++m_count;
    showCount();
}

void NewShopDetailLayer::onReduceClick() {
    if (m_count <= 1) return;
    --m_count;
    showCount();
}

// An exact match is enough: a balance of 60 covers a total of 60. This is a check against the
// locally held balance; whether the item was bought is decided by the reply.
void NewShopDetailLayer::buy(long long balance, int sceneFlag, int moneyType) {
    if (balance < m_total) {
        auto notice = NewShopNotEnoughLayer::create();
        if (!notice) return;
        notice->setBuyFlag(m_currency);
        notice->setSceneFlag(sceneFlag);
        notice->onSend();
        addPopup(notice, 100);
        return;
    }
    sendBuy(moneyType);
}

void NewShopDetailLayer::onBuy1Click() {
    const std::string balance =
        m_currency == 1 ? m_gameData->getUserMoney() : m_gameData->getUserDiamond();
    buy(toInt(balance), 2, 2);
}

void NewShopDetailLayer::onBuy2Click() {
    // This button always weighs the diamonds and leaves the notice's scene flag at 0.
    buy(toInt(m_gameData->getUserDiamond()), 0, 1);
}

// The close button stays enabled, so the player may leave while a purchase is out.
void NewShopDetailLayer::setBusy(bool busy) {
    // The count and both buy buttons change what a purchase carries: frozen while one is out.
    for (auto* button : {m_btnBuy1, m_btnBuy2, m_btnAdd, m_btnReduce}) button->setEnabled(!busy);
}

void NewShopDetailLayer::sendBuy(int moneyType) {
    setBusy(true);
    // Currency and total are fixed at the moment of sending and captured by value. The first
    // callback does not capture the panel, so it can book the purchase after the panel is gone;
    // the second one works on the panel itself.
    Purchase sent{m_currency, m_total};
    BackendRequest("addProToUser", kKeyServerUrlBuy)
        .add("userid", m_gameData->getUserID())
        .add("propid", text(m_vmPro, "propid"))
        .add("number", m_count)
        .add("moneytype", moneyType)
        .sendUpdatingPlayer(
            owner(),
            [sent](const BackendReply& reply) {
                if (isBought(reply)) saveSelfPro(reply.json, sent);
            },
            [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

// Both reply callbacks ask this same question, so the data is changed and the panel closed under
// one condition.
bool NewShopDetailLayer::isBought(const BackendReply& reply) {
    return reply.ok() && member(reply.json, "state") == "success";
}

// Unlocking comes first, because after a failed purchase the panel stays open and must accept
// another try.
void NewShopDetailLayer::onHttpRequestCompleted(const BackendReply& reply) {
    setBusy(false);
    if (isBought(reply)) removeFromParent();
}

void NewShopDetailLayer::saveSelfPro(const rapidjson::Value& document, Purchase sent) {
    static const rapidjson::Value kNone;
    auto found = document.IsObject() ? document.FindMember("thisprop") : document.MemberEnd();
    // A default-constructed rapidjson value is null, so without "thisprop" each member lookup
    // below yields an empty string.
    const rapidjson::Value& bought =
        document.IsObject() && found != document.MemberEnd() ? found->value : kNone;

    vd::ValueMap record;
    for (const char* key : kOwnedKeys) record[key] = vd::Value(member(bought, key));
    // This field is not among those copied from the reply; a new record starts with it at "0".
    record["activation"] = vd::Value("0");

    auto* data = GameData::getInstance();
    const std::string propid = member(bought, "propid");
    // A local copy: the changes below take effect through setProAll.
    vd::ValueVector owned = data->getProAll();
    bool held = false;
    for (auto& entry : owned) {
        if (entry.getType() != vd::Value::Type::Map) continue;
        vd::ValueMap& mine = entry.asValueMap();
        if (text(mine, "propid") != propid) continue;
        // The reply's number replaces the held one and is not added to it: a held "2" and a reply
        // of "5" leave "5". The record's other fields stay as they are.
        mine["number"] = vd::Value(std::to_string(toInt(member(bought, "number"))));
        held = true;
        break;
    }
    if (!held) owned.push_back(vd::Value(record));
    data->setProAll(owned);

    // The price follows the item's currency whichever button bought it.
    if (sent.currency == 2) {
        data->setUserDiamond(std::to_string(toInt(data->getUserDiamond()) - sent.total));
    } else {
        data->setUserMoney(std::to_string(toInt(data->getUserMoney()) - sent.total));
    }

    reportPurchaseTask();

    // Sent after both the owned list and the balance are stored, because the shop's listener reads
    // the balances from GameData again as soon as it is called.
    GameEvents::dispatch(GameEvents::kUpdateNewShopMoney);
    GameEvents::dispatch(GameEvents::kUpdateGameMenuMoney);
    GameEvents::dispatch(GameEvents::kNewShopAlertMes);
}

void NewShopDetailLayer::onCloseClick() { removeFromParent(); }

void NewShopDetailLayer::reportPurchaseTask() {
    auto task = TaskCommon::create();
    task->setTaskType(3);
    task->executeTask();
}
