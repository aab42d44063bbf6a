/*
 * Lists the player's own submissions under three tabs and lets rewards be collected or refused
 * entries be deleted. A tab press sends a request, and its reply fills m_list, from which
 * loadScrollView1 builds the rows by hand, using hidden template widgets for positions and the
 * button size. Collections and deletions end by clearing the list and requesting a tab again, so
 * rows are not edited in place. List and collection replies share one handler, which tells them
 * apart by their members. Old rows must be removed before m_list changes, because its size
 * controls the removal.
 */
#include "scenes/library/GameMySubListLayer.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/library/GameAddSub1Layer.h"
#include "scenes/library/GameSubLibLayer.h"

namespace {

// Serves both as the distance between rows and as each row's share of the scroll height.
constexpr float kRowHeight = 220;
constexpr float kInnerWidth = 570;
// Rows start from this height when they fit into the view.
constexpr float kDefaultTop = 650;
constexpr const char* kEmptyName = "TextEmpty";
// A row's title keeps clear of the category on its left and the button on its right.
const vd::Size kTitleSize(270, 80);
const vd::Vec2 kPanelPosition(41, 167);

// The members readEntry copies from a list element; a member not named here does not reach the
// rows or the requests.
const char* const kEntryKeys[] = {"poetryid", "category", "title", "answer_yes", "protype", "money", "propid"};

struct TabImages {
    const char* normal;
    const char* selected;
};
// Indexed by tab number minus one, in the same order as the tab buttons: checking, accepted,
// refused.
const TabImages kTabImages[] = {
    {"Images/Book/BookMySub/btnChecking.png", "Images/Book/BookMySub/btnCheckingSel.png"},
    {"Images/Book/BookMySub/btnOk.png", "Images/Book/BookMySub/btnOkSel.png"},
    {"Images/Book/BookMySub/btnNoOk.png", "Images/Book/BookMySub/btnNoOkSel.png"},
};

// A missing key reads as an empty string, so rows can be built from incomplete entries.
std::string entryText(const vd::ValueMap& entry, const std::string& key) {
    auto it = entry.find(key);
    return it == entry.end() ? std::string() : it->second.asString();
}

int entryInt(const vd::ValueMap& entry, const std::string& key) { return vd::Value(entryText(entry, key)).asInt(); }

// Keeps string members only. If money came as the JSON number 50, it would be left out, and
// entryText would return an empty string for it.
vd::ValueMap readEntry(const rapidjson::Value& object) {
    vd::ValueMap entry;
    for (const char* key : kEntryKeys) {
        auto it = object.FindMember(key);
        if (it != object.MemberEnd() && it->value.IsString()) entry[key] = vd::Value(it->value.GetString());
    }
    return entry;
}

}  // namespace

bool GameMySubListLayer::init() {
    if (!initScreen("GameMySubListLayer")) return false;
    m_btnBack = bindWidget<vd::Button>("btnBack");
    m_btnAll = bindWidget<vd::Button>("btnAll");
    m_btnChecking = bindWidget<vd::Button>("btnChecking");
    m_btnOk = bindWidget<vd::Button>("btnOk");
    m_btnNoOk = bindWidget<vd::Button>("btnNoOk");
    m_btnAddSub = bindWidget<vd::Button>("btnAddSub");
    m_panel1 = bindWidget<vd::Panel>("Panel1");
    // The scroll view is searched for inside the panel, and the templates inside the scroll view,
    // so each lookup needs the one before it.
    m_scrollView1 = vd::findWidget<vd::ScrollView>(m_panel1, "ScrollView1");
    m_btnBgRef = vd::findWidget<vd::Button>(m_scrollView1, "btnBgRef");
    m_btnRef = vd::findWidget<vd::Button>(m_scrollView1, "btnRef");
    m_textSubRef = vd::findWidget<vd::Text>(m_scrollView1, "TextSubRef");
    m_textCatRef = vd::findWidget<vd::Text>(m_scrollView1, "TextCatRef");
    m_textCount = bindWidget<vd::Text>("TextCount");

    bindButton(m_btnBack, Press::Scaled, [] { changeScene(GameSubLibLayer::createScene()); });
    bindButton(m_btnAddSub, Press::Ended, [] { changeScene(GameAddSub1Layer::createScene()); });
    bindButton(m_btnAll, Press::Ended, [this] { onAllClick(); });
    vd::Button* tabs[] = {m_btnChecking, m_btnOk, m_btnNoOk};
    for (int tab = 1; tab <= 3; ++tab) {
        // The tab number is captured by value and sent to the server as the list type. The
        // pictures change at once, without waiting for the reply.
        bindButton(tabs[tab - 1], Press::Ended, [this, tab] {
            changeBtnState(tab);
            sendHttp(tab);
        });
    }

    // The templates stay in the tree because loadScrollView1 reads their positions and the button
    // size. The count and the collect-all button stay hidden until a list with rewards is loaded.
    m_btnAll->setVisible(false);
    m_btnBgRef->setVisible(false);
    m_btnRef->setVisible(false);
    m_textSubRef->setVisible(false);
    m_textCatRef->setVisible(false);
    m_textCount->setVisible(false);
    changeBtnState(1);
    sendHttp(1);
    return true;
}

// The chosen tab gets its selected picture in all three states, so it looks the same while
// sendHttp has the tabs disabled. The other tabs show their selected picture only while pressed.
void GameMySubListLayer::changeBtnState(int tab) {
    vd::Button* tabs[] = {m_btnChecking, m_btnOk, m_btnNoOk};
    for (int i = 1; i <= 3; ++i) {
        const TabImages& images = kTabImages[i - 1];
        if (i == tab) {
            tabs[i - 1]->loadTextures(images.selected, images.selected, images.selected);
        } else {
            tabs[i - 1]->loadTextures(images.normal, images.selected, images.normal);
        }
    }
}

void GameMySubListLayer::sendHttp(int tab) {
    // With the tabs locked until the reply, a player cannot start a second tab's list while the
    // first is loading.
    m_btnChecking->setEnabled(false);
    m_btnOk->setEnabled(false);
    m_btnNoOk->setEnabled(false);
    BackendRequest("getmypoe", kKeyServerUrlSub)
        .add("userid", m_gameData->getUserID())
        .add("limit", 1)
        .add("poetype", tab)
        .send(owner(), [this, tab](const BackendReply& reply) { onHttpRequestCompleted(reply, tab, 0); });
}

// The order matters: resetData makes one removal pass for each entry of m_list, so emptying the
// list first would leave the old rows on screen.
void GameMySubListLayer::clearList() {
    resetData();
    m_panel1->setVisible(true);
    m_panel1->setPosition(kPanelPosition);
    m_list.clear();
}

// Handles list and collection replies. A list carries "mypoelist" and is shown at once; a reply
// with "state" reports the result of a collection and leads to a fresh request for tab 2. The sum
// is used only for the message.
void GameMySubListLayer::onHttpRequestCompleted(const BackendReply& reply, int tab, int money) {
    // Comes before the check for failure, so that the tabs can be used again after a failed
    // request.
    m_btnChecking->setEnabled(true);
    m_btnOk->setEnabled(true);
    m_btnNoOk->setEnabled(true);
    if (!reply.ok()) return;
    // Set before the rows are built, because loadScrollView1 chooses their buttons by the current
    // tab.
    m_curTab = tab;

    auto list = reply.json.FindMember("mypoelist");
    if (list != reply.json.MemberEnd() && list->value.IsArray()) {
        clearList();
        for (const auto& element : list->value.GetArray()) {
            // Elements that are not objects are skipped, as readEntry needs an object to search.
            if (element.IsObject()) m_list.push_back(vd::Value(readEntry(element)));
        }
        loadScrollView1();
    }

    if (!reply.json.HasMember("state")) return;
    // A collection's coins are already in the player state.
    if (isGranted(reply)) {
        alertMessage(StringFormat::getJsonString(kKeyTip17) + std::to_string(money) +
                     StringFormat::getJsonString(kKeyTongqian));
    } else {
        alertMessage(StringFormat::getJsonString(kKeyTip18));
    }
    m_pendingMoney = 0;
    // Runs after a refusal too, so the rows that come back show what the server holds, including a
    // reward button that was hidden on the press.
    clearList();
    sendHttp(2);
}

// Granted means the exact string "success"; a JSON true does not count. It is static, so the
// callback that updates the player can use it without this screen.
bool GameMySubListLayer::isGranted(const BackendReply& reply) {
    if (!reply.ok()) return false;
    auto state = reply.json.FindMember("state");
    return state != reply.json.MemberEnd() && state->value.IsString() &&
           std::string(state->value.GetString()) == "success";
}

void GameMySubListLayer::loadScrollView1() {
    m_rewards.clear();
    // Shrinks the container to one row before measuring. Otherwise, after ten rows with a height
    // of 2200, a list of four needing 880 would seem to fit and would start at 650 inside the old
    // height.
    m_scrollView1->setInnerContainerSize(vd::Size(kInnerWidth, kRowHeight));
    const float needed = static_cast<float>(m_list.size()) * kRowHeight;
    float top = kDefaultTop;
    // Five rows need 1100. If that is more than the container's height, the container grows to
    // 1100 and the first row starts there, which puts the last one at 1100 - 4 * 220 = 220, just
    // above the bottom.
    if (needed > m_scrollView1->getInnerContainerSize().height) {
        m_scrollView1->setInnerContainerSize(vd::Size(kInnerWidth, needed));
        top = needed;
    }
    const vd::ValueMap categories = m_gameData->getSubCat();
    const vd::Size buttonSize = m_btnRef->getContentSize();
    if (m_list.empty()) {
        // An empty tab says so, instead of showing a blank page.
        auto empty = vd::Label::createWithTTF(StringFormat::getJsonString(kKeyEmptyMySub), "simhei.ttf", 28,
                                              vd::Size(kInnerWidth - 40, 0), vd::TextHAlignment::Center);
        empty->setTextColor(vd::Color3B(90, 60, 30));
        empty->setPosition(kInnerWidth / 2, kDefaultTop - kRowHeight / 2);
        // Has a name of its own, because with no entries the removal loop for rows does not run.
        m_scrollView1->addChild(empty, 100, kEmptyName);
    }

    for (size_t i = 0; i < m_list.size(); ++i) {
        const vd::ValueMap& entry = m_list[i].asValueMap();
        // Rows go downwards from the top: with top at 650, the second row has y = 430 and its
        // background is centred at 350.
        const float y = top - kRowHeight * static_cast<float>(i);

        auto background = vd::Sprite::create("Images/Book/BookMySub/SubBg.png");
        background->setPosition(m_btnBgRef->getPositionX(), y - 80);
        // The same part has the same name in every row, and resetData removes the parts by these
        // names. A new kind of part needs a name in that list too.
        m_scrollView1->addChild(background, 100, "name1");

        auto category = categories.find(entryText(entry, "category"));
        auto catLabel = vd::Label::createWithTTF(category == categories.end() ? "" : category->second.asString(),
                                                 "simhei.ttf", 20, vd::Size(), vd::TextHAlignment::Center);
        catLabel->setTextColor(vd::Color3B::black());
        catLabel->setPosition(m_textCatRef->getPositionX(), y - 40);
        m_scrollView1->addChild(catLabel, 101, "name2");

        auto title = vd::Label::createWithTTF(entryText(entry, "title"), "STXINGKA.ttf", 28, kTitleSize,
                                              vd::TextHAlignment::Left, vd::TextVAlignment::Center);
        title->setTextColor(vd::Color3B::black());
        title->setPosition(m_textSubRef->getPositionX(), y - 90);
        m_scrollView1->addChild(title, 102, "name3");

        // A reward can be collected only on tab 2 and only while protype is exactly "0"; an entry
        // without that member reads as empty and gets no button.
        if (m_curTab == 2 && entryText(entry, "protype") == "0") {
            auto reward = vd::Button::create("Images/Book/BookMySub/btnGetReward.png",
                                             "Images/Book/BookMySub/btnGetRewardSel.png",
                                             "Images/Book/BookMySub/btnGetRewardSel.png");
            reward->setContentSize(buttonSize);
            reward->setTag(entryInt(entry, "propid"));
            reward->setPosition(m_btnRef->getPositionX(), y - 80);
            // The handler takes a plain pointer, so it does not own the button it is bound to.
            vd::Button* button = reward.get();
            // The entry is copied into the handler, because the reference points into m_list,
            // which is emptied on every reload.
            bindButton(button, Press::Ended, [this, entry, button] { onRewardClick(entry, button); });
            m_scrollView1->addChild(reward, 103, "name4");
            // Gathers the same entries that have a button; onAllClick collects from this list, and
            // its size is the number shown.
            m_rewards.push_back(vd::Value(entry));
        } else if (m_curTab == 3) {
            auto remove = vd::Button::create("Images/Book/BookMySub/btnDel.png", "Images/Book/BookMySub/btnDelSel.png",
                                             "Images/Book/BookMySub/btnDelSel.png");
            remove->setContentSize(buttonSize);
            remove->setPosition(m_btnRef->getPositionX(), y - 80);
            bindButton(remove.get(), Press::Ended, [this, entry] { onChaClick(entry); });
            m_scrollView1->addChild(remove, 103, "name5");
        }
    }

    // Evaluated on every load, so the count and the button disappear again when another tab is
    // opened.
    const bool showAll = m_curTab == 2 && !m_rewards.empty();
    m_textCount->setString(std::to_string(m_rewards.size()));
    m_textCount->setVisible(showAll);
    m_btnAll->setVisible(showAll);
}

void GameMySubListLayer::resetData() {
    m_scrollView1->removeChildByName(kEmptyName);
    // One pass for each row, since the names repeat from row to row. It has to run while m_list
    // still describes the rows on screen.
    for (size_t i = 0; i < m_list.size(); ++i) {
        for (const char* name : {"name1", "name2", "name3", "name4", "name5"}) {
            m_scrollView1->removeChildByName(name);
        }
    }
    m_rewards.clear();
}

void GameMySubListLayer::onRewardClick(const vd::ValueMap& entry, vd::Button* button) {
    // The row's own button: several rows may carry the same item id as their tag.
    vd::Node* hidden = button ? button : m_scrollView1->getChildByTag(entryInt(entry, "propid"));
    // Hidden before the request leaves, so the same row cannot be collected by a second press
    // while the reply is pending.
    if (hidden) hidden->setVisible(false);
    m_pendingMoney = entryInt(entry, "money");
    sendCollect(entryText(entry, "propid"), entryText(entry, "poetryid"), m_pendingMoney);
}

// Joins the ids of all listed rewards into two strings in the same order and adds up their money.
// Rewards with item ids 7 and 9, question ids 31 and 45 and sums 10 and 20 give "7-9", "31-45" and
// 30.
void GameMySubListLayer::onAllClick() {
    if (m_rewards.empty()) return;
    std::string propIds;
    std::string poetryIds;
    int money = 0;
    for (const auto& reward : m_rewards) {
        const vd::ValueMap& entry = reward.asValueMap();
        // The separator goes before each entry but the first, and into both strings together, so
        // that their positions keep matching.
        if (!propIds.empty()) {
            propIds += "-";
            poetryIds += "-";
        }
        propIds += entryText(entry, "propid");
        poetryIds += entryText(entry, "poetryid");
        money += entryInt(entry, "money");
    }
    m_pendingMoney = money;
    sendCollect(propIds, poetryIds, money);
}

void GameMySubListLayer::sendCollect(const std::string& propIds, const std::string& poetryIds, int money) {
    // Each reply adds the money of its own request, so two collections in flight never
    // count one sum twice.
    BackendRequest("propreceive", kKeyServerUrlBuy)
        .add("userid", m_gameData->getUserID())
        .add("propid", propIds)
        .add("number", 1)
        .add("poetryid", poetryIds)
        .add("money", money)
        .sendUpdatingPlayer(
            owner(),
            [money](const BackendReply& reply) {
                // This callback captures only the sum and reaches the player through the
                // singleton, so it uses nothing of this screen. A refused collection adds nothing.
                if (!isGranted(reply)) return;
                auto* data = GameData::getInstance();
                // The balance is kept as text, so it is parsed, increased and written back: "120"
                // with a sum of 30 becomes "150".
                data->setUserMoney(std::to_string(vd::Value(data->getUserMoney()).asInt() + money));
            },
            [this, money](const BackendReply& reply) { onHttpRequestCompleted(reply, 1, money); });
}

void GameMySubListLayer::onChaClick(const vd::ValueMap& entry) {
    // The row stays on screen until the reply arrives; nothing is removed locally on the press.
    BackendRequest("deletepoe", kKeyServerUrlSub)
        .add("poetryid", entryText(entry, "poetryid"))
        .add("userid", m_gameData->getUserID())
        .send(owner(), [this](const BackendReply& reply) { onDeleteHttpRequestCompleted(reply); });
}

void GameMySubListLayer::onDeleteHttpRequestCompleted(const BackendReply& reply) {
    // The value of the state is not examined: its presence alone causes the reload, and the new
    // list shows whether the entry is gone.
    if (!reply.ok() || !reply.json.HasMember("state")) return;
    // Removes the rows before the new list is requested, so their delete buttons cannot be pressed
    // again in the meantime.
    clearList();
    sendHttp(3);
}
