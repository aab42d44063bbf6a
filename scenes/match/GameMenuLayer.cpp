/*
 * Builds the main menu and opens what its buttons lead to. init() clears what the last match left
 * in GameData, fills in the player's details and binds the buttons; two seconds later it tries to
 * rejoin an unfinished match. New matches start through openLoading(), while pop-ups such as the
 * shop and the settings pass through openPopup(), which centres them. The status row is rebuilt
 * whole by loadStatus(), at start and on a status event, and updateToolTime() then refreshes its
 * remaining times each second from UserDefault.
 */
#include "scenes/match/GameMenuLayer.h"

#include "app/AudioCommon.h"
#include "app/GameApplication.h"
#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/DanTier.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "core/WeChatFileUtil.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/InstantActions.h"
#include "engine/base/IntervalActions.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ResourceWarmup.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/Button.h"
#include "engine/ui/ClippingNode.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "scenes/common/AvatarImage.h"
#include "scenes/items/GameGuoziLayer.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/items/NewPackageLayer.h"
#include "scenes/items/NewShopLayer.h"
#include "scenes/items/NewShopNotEnoughBuyLayer.h"
#include "scenes/library/GameSubLibLayer.h"
#include "scenes/match/GameLoadingLayer.h"
#include "scenes/match/GameMatchLayer.h"
#include "scenes/match/GameMenuTipLayer.h"
#include "scenes/social/GameRankListLayer.h"
#include "scenes/social/GameSettingLayer.h"
#include "scenes/tasks/GameTaskLayer.h"

namespace {

constexpr const char* kMenuMusic = "Music/MusicMenu.mp3";
constexpr const char* kClickSound = "Music/btnVoice.mp3";
constexpr const char* kToolTimeKey = "updateToolTime";
// The count labels share this one name, so loadStatus() can remove them in a loop. An icon's name
// is the prefix plus its propid: propid 7 gives "name17", which cannot clash with "name2".
constexpr const char* kCountLabelName = "name2";
constexpr const char* kIconPrefix = "name1";
// Icons are 44-unit touch targets; a little air between them keeps taps apart.
constexpr float kIconSpacing = 48.0f;
constexpr float kReconDelay = 2.0f;
constexpr int kPopupZ = 100;
constexpr float kTipOffsetX = 40.0f;
constexpr float kTipOffsetY = 78.0f;
const vd::Vec2 kParked(-100, -100);

std::shared_ptr<vd::Label> makeStatusLabel(const std::string& text) {
    auto label = vd::Label::createWithTTF(text, "simhei.ttf", 14, vd::Size(), vd::TextHAlignment::Center);
    label->setTextColor(vd::Color3B::black());
    return label;
}

// A null node, or one that is not a button, is ignored, so callers may pass the result of a child
// lookup directly.
void setButtonImages(vd::Node* node, const std::string& image) {
    if (auto* button = dynamic_cast<vd::Button*>(node)) button->loadTextures(image, image, image);
}

}  // namespace

bool GameMenuLayer::init() {
    if (!initScreen("GameMenuLayer")) return false;
    m_spHeadRef = bindWidget<vd::Sprite>("spHeadRef");
    m_textUserName = bindWidget<vd::Text>("TextUserName");
    m_textUserDan = bindWidget<vd::Text>("TextUserDan");
    m_spUserDan = bindWidget<vd::Sprite>("spUserDan");
    m_textUserStar = bindWidget<vd::Text>("TextUserStar");
    m_textUserLevel = bindWidget<vd::Text>("TextUserLevel");
    m_textMoney1 = bindWidget<vd::Text>("TextMoney1");
    m_textMoney2 = bindWidget<vd::Text>("TextMoney2");
    m_btnStatusRef = bindWidget<vd::Button>("btnStatusRef");
    m_textCost = bindWidget<vd::Text>("TextCost");
    // Hidden, because it just lends its position and draw order to the picture drawn by
    // clipHead().
    m_spHeadRef->setVisible(false);

    // The two time labels have to exist before loadInfo(), which calls loadStatus() and may place
    // them under an icon. They are kept and moved about, while the count labels are made anew on
    // each rebuild.
    m_toolLabel1 = makeStatusLabel("");
    m_toolLabel2 = makeStatusLabel("");
    m_toolLabel1->setName("TextToolTime1");
    m_toolLabel2->setName("TextToolTime2");
    m_toolLabel1->setPosition(kParked);
    m_toolLabel2->setPosition(kParked);
    m_root->addChild(m_toolLabel1);
    m_root->addChild(m_toolLabel2);

    clearInfo();
    loadInfo();

    const struct {
        const char* name;
        Press press;
        void (GameMenuLayer::*handler)();
    } buttons[] = {
        {"btnMatch", Press::Ended, &GameMenuLayer::onMatchClick},
        {"btnPoetry", Press::EndedSilent, &GameMenuLayer::onPoetryClick},
        {"btnGuozi", Press::Ended, &GameMenuLayer::onGuoziClick},
        {"btnShop", Press::Ended, &GameMenuLayer::onShopClick},
        {"btnPack", Press::Ended, &GameMenuLayer::onPackClick},
        {"btnSub", Press::Ended, &GameMenuLayer::onSubClick},
        {"btnRank", Press::Ended, &GameMenuLayer::onRankClick},
        {"btnTask", Press::Ended, &GameMenuLayer::onTaskClick},
        {"btnAct", Press::Ended, &GameMenuLayer::onActClick},
        {"btnAdd1", Press::Ended, &GameMenuLayer::onAdd1Click},
        {"btnAdd1Big", Press::Ended, &GameMenuLayer::onAdd1Click},
        {"btnAdd2", Press::Ended, &GameMenuLayer::onAdd2Click},
        {"btnAdd2Big", Press::Ended, &GameMenuLayer::onAdd2Click},
        {"btnSetting", Press::Ended, &GameMenuLayer::onSettingClick},
    };
    for (const auto& entry : buttons) {
        // Copied to a local so that the lambda holds the member pointer by value and does not
        // depend on the table, which is gone when init() returns.
        const auto handler = entry.handler;
        bindButton(bindWidget<vd::Button>(entry.name), entry.press, [this, handler] { (this->*handler)(); });
    }
    playMusic(kMenuMusic);

    runAction(vd::Sequence::create(vd::DelayTime::create(kReconDelay),
                                   vd::CallFunc::create(weakHandle(), [this] { delayRecon(); })));

    // Code that changes the coins or diamonds in GameData has to raise this event, or the menu
    // goes on showing the old amounts.
    listenEvent(GameEvents::kUpdateGameMenuMoney, 1, [this](vd::EventCustom*) {
        m_textMoney1->setString(m_gameData->getUserMoney());
        m_textMoney2->setString(m_gameData->getUserDiamond());
    });
    listenEvent(GameEvents::kUpdateGameStatus, 2, [this](vd::EventCustom*) { loadStatus(); });
    listenEvent(GameEvents::kOpenShopScene, 4, [this](vd::EventCustom*) { openShop(); });
    listenEvent(GameEvents::kUpdateSound, 11, [this](vd::EventCustom*) { onUpdateSound(); });
    // What the menu opens (and what those lead to) loads while the menu stands idle.
    vd::ResourceWarmup::queueLayouts({"GameLoadingLayer", "GameMatchLayer", "GamePlayLayer",
                                      "GameTrain1Layer", "NewShopLayer", "NewPackageLayer",
                                      "GameGuoziLayer", "GameSubLibLayer", "GameRankListLayer",
                                      "GameTaskLayer", "GameSettingLayer", "NewShopNotEnoughBuyLayer",
                                      "GameMenuTipLayer"});
    return true;
}

// Resets the match data so that the next match starts empty. The opponent's id is read first,
// because the cached picture is found by it and clearOtherInfo() then wipes it.
void GameMenuLayer::clearInfo() {
    const vd::ValueMap other = m_gameData->getOtherInfo();
    const auto id = other.find("userid");
    if (id != other.end()) {
        // A cached avatar file is named after the id, so only a safe id names a file.
        const std::string file = AvatarImage::cacheFile(AvatarImage::Folder::Head, id->second.asString());
        auto* files = vd::FileUtils::getInstance();
        if (!file.empty() && files->isFileExist(file)) files->removeFile(file);
    }
    m_gameData->setCurGameSubCount(0);
    m_gameData->setSubjectCount(0);
    m_gameData->setZNumber("");
    m_gameData->clearSubInfo();
    m_gameData->clearOtherInfo();
    m_gameData->setFlyWord("");
    m_gameData->setAnsp("");
    m_gameData->setFlyTime(0);
    m_gameData->setUserType("");
    // A rejoin flag left over from the last match would start the next one on the resume path.
    m_gameData->setIsRecon(false);
}

void GameMenuLayer::loadInfo() {
    AvatarImage::makeFolders(AvatarImage::Folder::Head);
    const std::string self = AvatarImage::cacheFile(AvatarImage::Folder::Head, AvatarImage::kSelfFileId);
    // The picture, or the placeholder face until a download brings one (drawn over it).
    clipHead();
    if (!vd::FileUtils::getInstance()->isFileExist(self)) saveHeadImg("96");

    m_textMoney1->setString(m_gameData->getUserMoney());
    m_textMoney2->setString(m_gameData->getUserDiamond());
    m_textUserName->setString(m_gameData->getUserName());
    m_textUserStar->setString(m_gameData->getUserStar());
    m_textUserLevel->setString(m_gameData->getUserLV());

    m_textUserDan->setString(DanTier::getDanName(m_gameData->getUserDan()));
    m_spUserDan->setTexture(DanTier::getDanImg(m_gameData->getUserDan()));

    loadStatus();
    costMoney();
}

void GameMenuLayer::saveHeadImg(const std::string& size) {
    AvatarImage::saveHeadImg(weakHandle(), AvatarImage::Folder::Head, AvatarImage::kSelfFileId,
                             m_gameData->getUserHeadSelfImgUrl(), size, [this] { clipHead(); });
}

// Serves both the first drawing and the callback of a finished download. The helper's result is
// tested before it is named, so a null node does no harm here.
void GameMenuLayer::clipHead() {
    const std::string file = AvatarImage::cacheFile(AvatarImage::Folder::Head, AvatarImage::kSelfFileId);
    auto clip = AvatarImage::clipHead(m_root.get(), file, m_spHeadRef->getPosition(),
                                      m_spHeadRef->getLocalZOrder());
    if (clip) clip->setName("HeadImgSelf");
}

// Uses the same entryCost() as the check in onMatchClick(), so the amount shown is the amount
// asked for.
void GameMenuLayer::costMoney() {
    m_textCost->setString(StringFormat::getJsonString(kKeyXiaohao) +
                          std::to_string(GameMatchLayer::entryCost()) +
                          StringFormat::getJsonString(kKeyTongqian));
}

// Leaves a gap of 3 units between the icon's bottom edge and the label's top edge, taking both
// positions as centres. An icon at y 200 that is 44 high, with a label 14 high, gives 200 - 22 - 7
// - 3 = 168.
void GameMenuLayer::placeUnder(vd::Node* label, vd::Node* icon) {
    const vd::Vec2 at = icon->getPosition();
    label->setPosition(at.x, at.y - icon->getContentSize().height / 2 -
                                 label->getContentSize().height / 2 - 3);
}

// Rebuilds the row in two passes: the first makes an inactive icon for each catalogue item of a
// type that shows one, the second lights up the icons of worn items and adds a time or a count.
// The tick is stopped at the start and scheduled again at the end, so repeated calls leave one
// timer running.
void GameMenuLayer::loadStatus() {
    unschedule(kToolTimeKey);
    // Every count label goes: a stale one would sit over the rebuilt row.
    while (m_root->getChildByName(kCountLabelName)) m_root->removeChildByName(kCountLabelName);
    const vd::ValueVector catalogue = m_gameData->getShopProAll();
    for (const auto& record : catalogue) {
        m_root->removeChildByName(kIconPrefix + ItemRecord::get(record, "propid"));
    }
    m_toolShown1 = false;
    m_toolShown2 = false;
    m_statusPropIds.clear();
    const vd::Vec2 origin = m_btnStatusRef->getPosition();

    int k = 0;
    for (const auto& record : catalogue) {
        if (!ItemRecord::showsStatusIcon(ItemRecord::get(record, "proptype"))) continue;
        const std::string propid = ItemRecord::get(record, "propid");
        const std::string inactive = ItemRecord::statusImageInactive(ItemRecord::get(record, "imgurl"));
        auto icon = vd::Button::create(inactive, inactive, inactive);
        // k counts the icons made, not the records read, so skipped items leave no gap. The third
        // icon has k = 2 and sits 96 units to the right of the reference button.
        const vd::Vec2 position(origin.x + kIconSpacing * static_cast<float>(k), origin.y);
        icon->setPosition(position);
        icon->setName(kIconPrefix + propid);
        // The numeric tag lets updateToolTime() find the icon from the propid in UserDefault,
        // which is stored as an integer.
        icon->setTag(vd::Value(propid).asInt());
        const std::string tip = ItemRecord::get(record, "text");
        // The tip text and position are captured by value, since the loop's variables are gone by
        // the time the icon is pressed.
        bindButton(icon.get(), Press::EndedSilent, [this, tip, position] { onStatusClick(tip, position); });
        m_root->addChild(icon);
        m_statusPropIds.push_back(propid);
        ++k;
    }

    auto* store = vd::UserDefault::getInstance();
    for (const auto& worn : m_gameData->getDressSelf()) {
        const std::string propid = ItemRecord::get(worn, "propid");
        vd::Node* icon = m_root->getChildByName(kIconPrefix + propid);
        if (propid.empty() || !icon) continue;
        if (const vd::ValueMap* entry = ItemRecord::findInCatalogue(catalogue, propid)) {
            setButtonImages(icon, ItemRecord::statusImageActive(ItemRecord::get(*entry, "imgurl")));
        }
        const std::string date = ItemRecord::get(worn, "date");
        const int id = vd::Value(propid).asInt();
        // A date of "-1" marks an item shown by its count; any other date is taken as a remaining
        // time in seconds. Such an item gets a label if its propid is the one stored for slot 1 or
        // slot 2 and its time is above zero, so at most two times show at once.
        if (date != "-1") {
            if (id == store->getIntegerForKey("ToolTime1PropId", 0)) {
                store->setIntegerForKey("ToolTime1", vd::Value(date).asInt());
                if (store->getIntegerForKey("ToolTime1", 0) > 0) {
                    GameApplication().startCheckToolTime1(id);
                    placeUnder(m_toolLabel1.get(), icon);
                    m_toolShown1 = true;
                }
            } else if (id == store->getIntegerForKey("ToolTime2PropId", 0)) {
                store->setIntegerForKey("ToolTime2", vd::Value(date).asInt());
                if (store->getIntegerForKey("ToolTime2", 0) > 0) {
                    GameApplication().startCheckToolTime2(id);
                    placeUnder(m_toolLabel2.get(), icon);
                    m_toolShown2 = true;
                }
            }
        } else {
            auto count = makeStatusLabel(ItemRecord::get(worn, "number"));
            count->setName(kCountLabelName);
            placeUnder(count.get(), icon);
            m_root->addChild(count);
        }
    }
    // The time labels get their new text from this tick, so it appears about a second after the
    // rebuild.
    schedule([this](float dt) { updateToolTime(dt); }, 1.0f, kToolTimeKey);
}

// Shows whole minutes, so 125 s reads "2m". Below one minute, say at 59 s, the division gives 0:
// the icon turns inactive and the label is parked although seconds remain. The stored time is read
// here, not lowered.
void GameMenuLayer::updateToolTime(float /*dt*/) {
    auto* store = vd::UserDefault::getInstance();
    const struct {
        // A reference, so that clearing it through the const array changes m_toolShown1 or
        // m_toolShown2 itself and later ticks skip that tool.
        bool& shown;
        vd::Label* label;
        const char* timeKey;
        const char* propKey;
    } tools[] = {
        {m_toolShown1, m_toolLabel1.get(), "ToolTime1", "ToolTime1PropId"},
        {m_toolShown2, m_toolLabel2.get(), "ToolTime2", "ToolTime2PropId"},
    };
    for (const auto& tool : tools) {
        if (!tool.shown) continue;
        const int minutes = store->getIntegerForKey(tool.timeKey, 0) / 60;
        tool.label->setString(std::to_string(minutes) + "m");
        if (minutes >= 1) continue;
        const int propid = store->getIntegerForKey(tool.propKey, 0);
        const vd::ValueVector catalogue = m_gameData->getShopProAll();
        if (const vd::ValueMap* entry = ItemRecord::findInCatalogue(catalogue, std::to_string(propid))) {
            setButtonImages(m_root->getChildByTag(propid),
                            ItemRecord::statusImageInactive(ItemRecord::get(*entry, "imgurl")));
        }
        tool.shown = false;
        tool.label->setPosition(kParked);
    }
}

// Scales to the configured size and back to 1. Each leg takes the configured time, so a value of
// 0.1 s makes a bounce of 0.2 s.
void GameMenuLayer::openAni(vd::Node* node) {
    const float seconds = vd::Value(StringFormat::getJsonString(kKeyLayerAniTime)).asFloat();
    const float scale = vd::Value(StringFormat::getJsonString(kKeyLayerAniScale)).asFloat();
    node->runAction(vd::Sequence::create(vd::ScaleTo::create(seconds, scale),
                                         vd::ScaleTo::create(seconds, 1.0f)));
}

// Having exactly the cost is enough: 200 coins against a cost of 200 open the match, 199 open the
// top-up. No coins are taken here; GameMatchLayer::matchSuccess() does that once an opponent is
// found.
void GameMenuLayer::onMatchClick() {
    const int cost = GameMatchLayer::entryCost();
    const int coins = vd::Value(m_gameData->getUserMoney()).asInt();
    if (coins < cost) {
        openTopUp(1, 5);
        return;
    }
    openLoading(1, true);
}

// Type 2 selects the fly-flower game; this path has no coin check and no opening animation.
void GameMenuLayer::onPoetryClick() { openLoading(2, false); }

// The type is set before onSend() starts the work, because the join request and the choice of play
// screen depend on it. If the layer cannot be created, the click has no effect.
void GameMenuLayer::openLoading(int gameType, bool animate) {
    auto loading = GameLoadingLayer::create();
    if (!loading) return;
    loading->setGameType(gameType);
    loading->onSend();
    addPopup(loading, kPopupZ);
    if (animate) openAni(loading.get());
}

void GameMenuLayer::onActClick() { waitToOpen(); }

// Plays the click sound itself, as the icons are bound with the silent press. The tip is placed
// relative to its icon: an icon at (300, 200) puts it at (260, 122).
void GameMenuLayer::onStatusClick(const std::string& text, const vd::Vec2& position) {
    AudioCommon::playSound(kClickSound);
    auto tip = GameMenuTipLayer::create();
    if (!tip) return;
    tip->setStrText(text);
    tip->onSend();
    tip->setPosition(position.x - kTipOffsetX, position.y - kTipOffsetY);
    addChild(tip, kPopupZ);
}

void GameMenuLayer::delayRecon() { reCon(); }

// Does nothing if getIsConed() is already true. Otherwise it calls onSendRecon() in place of
// onSend(), with the type fixed at 1, since nothing here tells which game was left unfinished.
void GameMenuLayer::reCon() {
    if (m_gameData->getIsConed()) return;
    auto loading = GameLoadingLayer::create();
    if (!loading) return;
    loading->setGameType(1);
    loading->onSendRecon();
    addPopup(loading, kPopupZ);
}

void GameMenuLayer::onUpdateSound() {
    alertMessage(StringFormat::getJsonString(kKeySettingSuccess));
    playMusic(kMenuMusic);
}

// A null pop-up is dropped here, so callers can pass the result of create() unchecked. Centring
// comes before the pop-up is added, so it does not show in another place first.
void GameMenuLayer::openPopup(const std::shared_ptr<vd::Node>& popup, bool animate) {
    if (!popup) return;
    centrePopup(popup.get());
    if (animate) openAni(popup.get());
    addChild(popup, kPopupZ);
}

void GameMenuLayer::openShop() { openPopup(NewShopLayer::create(), true); }
void GameMenuLayer::openPackage() { openPopup(NewPackageLayer::create(), true); }
void GameMenuLayer::openSkills() { openPopup(GameGuoziLayer::create(), true); }
void GameMenuLayer::openSubLib() {
    changeScene(GameSubLibLayer::createScene(), SceneChange::FlipX);
}
void GameMenuLayer::openRankings() { openPopup(GameRankListLayer::create(), true); }

// Null is tested here as well as in openPopup(), because loadData() is called on the layer itself.
// The tasks load after the layer has joined the menu, whereas openSettings() loads its data before
// that.
void GameMenuLayer::openTasks() {
    auto tasks = GameTaskLayer::create();
    if (!tasks) return;
    openPopup(tasks, true);
    tasks->loadData();
}

void GameMenuLayer::openSettings() {
    auto settings = GameSettingLayer::create();
    if (!settings) return;
    settings->loadData();
    openPopup(settings, true);
}

// Both flags go in before onSend(), so the pop-up has them when it starts.
void GameMenuLayer::openTopUp(int buyFlag, int sceneFlag) {
    auto topUp = NewShopNotEnoughBuyLayer::create();
    if (!topUp) return;
    topUp->setBuyFlag(buyFlag);
    topUp->setSceneFlag(sceneFlag);
    topUp->onSend();
    // From the match button the shortfall pop-up opens without the animation.
    openPopup(topUp, sceneFlag != 5);
}

void GameMenuLayer::waitToOpen() { alertMessage(StringFormat::getJsonString(kKeyWaitToOpen)); }
