/*
 * Runs one matchmaking session, from the join request to the change to a play scene. onSend()
 * installs the receive handler, sends the request and starts the animations, so the game type has
 * to be set before it. From then on two inputs move the screen: server messages through onRecv()
 * and a one-second tick through gameTimeUpdate(). m_matched links them: once set, the tick turns
 * from a search clock into a countdown and later pairing messages are ignored. The opponent's
 * details travel through GameData, where a saveGameData method writes them and matchSuccess() and
 * the avatar methods read them back.
 */
#include "scenes/match/GameMatchLayer.h"

#include "app/AudioCommon.h"
#include "core/ContentKeys.h"
#include "core/DanTier.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/base/Animate.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/Director.h"
#include "engine/base/InstantActions.h"
#include "engine/base/IntervalActions.h"
#include "engine/ui/Button.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/MatchMessage.h"
#include "net/MatchSender.h"
#include "net/SocketClient.h"
#include "scenes/common/AvatarImage.h"
#include "scenes/common/MatchHandler.h"

#include "scenes/match/GameFlyPlayLayer.h"
#include "scenes/match/GamePlayLayer.h"

namespace {

constexpr const char* kTickKey = "gameTimeUpdate";
// Draw order in the root node: the sliding backgrounds at 5 stay below the cards at 10, and the
// countdown digits and search texts at 11 lie over both.
constexpr int kCardZ = 10;
constexpr int kTopZ = 11;
constexpr int kSlideZ = 5;
constexpr float kSlideSeconds = 0.2f;
constexpr float kPopSeconds = 0.2f;
constexpr float kPopScale = 5.0f;
// With the 0.2 s pop a digit lives 0.7 s, less than the 1 s tick, so one digit is gone before the
// next appears.
constexpr float kDigitHold = 0.5f;
constexpr float kHeadFrameSeconds = 1.0f / 6.0f;

std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

void placeZ(vd::Node* node, int z, bool visible) {
    node->setLocalZOrder(z);
    node->setVisible(visible);
}

}  // namespace

// Takes the first dan-money record whose dan equals the player's. A record without pkmoney gives
// 0, just as a missing record does, so callers cannot tell the two apart.
int GameMatchLayer::entryCost() {
    auto* data = GameData::getInstance();
    const std::string dan = data->getUserDan();
    for (const auto& record : data->getDanMoney()) {
        const vd::ValueMap& map = record.asValueMap();
        const auto found = map.find("dan");
        if (found == map.end() || found->second.asString() != dan) continue;
        const auto money = map.find("pkmoney");
        return money == map.end() ? 0 : money->second.asInt();
    }
    return 0;
}

// Binds the widgets and puts them in their searching state; the opponent's texts, the success
// sprite and the countdown sprite stay hidden until matchSuccess() shows them. Nothing is sent
// here.
bool GameMatchLayer::init() {
    if (!initScreen("GameMatchLayer")) return false;
    m_btnClose = bindWidget<vd::Button>("btnClose");
    m_textCost = bindWidget<vd::Text>("TextCost");
    m_spHeadImgSelf = bindWidget<vd::Sprite>("spHeadImgSelf");
    m_textSelfUserName = bindWidget<vd::Text>("TextSelfUserName");
    m_textLVTSelf = bindWidget<vd::Text>("TextLVTSelf");
    m_textSelfLevel = bindWidget<vd::Text>("TextSelfLevel");
    m_textSelfDan = bindWidget<vd::Text>("TextSelfDan");
    m_spSelfDan = bindWidget<vd::Sprite>("spSelfDan");
    m_spHeadImgOther = bindWidget<vd::Sprite>("spHeadImgOther");
    m_textOtherUserName = bindWidget<vd::Text>("TextOtherUserName");
    m_textLVTOther = bindWidget<vd::Text>("TextLVTOther");
    m_textOtherLevel = bindWidget<vd::Text>("TextOtherLevel");
    m_textOtherDan = bindWidget<vd::Text>("TextOtherDan");
    m_spOtherDan = bindWidget<vd::Sprite>("spOtherDan");
    m_textMatchTime = bindWidget<vd::Text>("TextMatchTime");
    m_spGameMatchSuccess = bindWidget<vd::Sprite>("spGameMatchSuccess");
    m_bgLeft = bindWidget<vd::Sprite>("Bg_GameMatch2Left");
    m_bgRight = bindWidget<vd::Sprite>("Bg_GameMatch2Right");
    m_spGameMatchTime = bindWidget<vd::Sprite>("spGameMatchTime");
    m_spGameMatchFinding = bindWidget<vd::Sprite>("spGameMatchFinding");
    m_textMatching = bindWidget<vd::Text>("TextMatching");

    placeZ(m_btnClose, kCardZ, true);
    // Stays hidden: it marks the place where loadHeadSelfImg() draws the clipped picture.
    placeZ(m_spHeadImgSelf, kCardZ, false);
    for (vd::Node* node : {static_cast<vd::Node*>(m_textSelfUserName), static_cast<vd::Node*>(m_textLVTSelf),
                           static_cast<vd::Node*>(m_textSelfLevel), static_cast<vd::Node*>(m_textSelfDan),
                           static_cast<vd::Node*>(m_spSelfDan)}) {
        node->setLocalZOrder(kCardZ);
    }
    for (vd::Node* node : {static_cast<vd::Node*>(m_spHeadImgOther), static_cast<vd::Node*>(m_textOtherUserName),
                           static_cast<vd::Node*>(m_textLVTOther), static_cast<vd::Node*>(m_textOtherLevel),
                           static_cast<vd::Node*>(m_textOtherDan), static_cast<vd::Node*>(m_spOtherDan),
                           static_cast<vd::Node*>(m_spGameMatchSuccess)}) {
        placeZ(node, kCardZ, false);
    }
    m_textMatchTime->setLocalZOrder(kTopZ);
    m_bgLeft->setLocalZOrder(kSlideZ);
    m_bgRight->setLocalZOrder(kSlideZ);
    placeZ(m_spGameMatchTime, kTopZ, false);
    m_spGameMatchFinding->setLocalZOrder(kTopZ);
    placeZ(m_textMatching, kTopZ, false);

    m_vsAnimation = vd::Sprite::create("Images/GameMatch/vs.png");
    m_vsAnimation->setName("vsAnimation");
    m_vsAnimation->setVisible(false);
    m_root->addChild(m_vsAnimation, kCardZ);

    m_textSelfUserName->setString(m_gameData->getUserName());
    m_textSelfLevel->setString(m_gameData->getUserLV());
    m_textSelfDan->setString(DanTier::getDanName(m_gameData->getUserDan()));
    m_spSelfDan->setTexture(DanTier::getDanImg(m_gameData->getUserDan()));
    m_gameData->setUserType("");

    bindButton(m_btnClose, Press::EndedSilent, [this] { onCloseClick(); });
    makeModal();
    return true;
}

// The handler goes in before the join request, so that a quick reply finds a receiver. The search
// clock does not start here; it waits for the end of the background slide.
void GameMatchLayer::onSend() {
    costMoney();
    initNetwork();
    sendData();
    aniHead();
    actionMiddleOverCall();
}

void GameMatchLayer::costMoney() {
    m_textCost->setString(StringFormat::getJsonString(kKeyXiaohao) + std::to_string(entryCost()) +
                          StringFormat::getJsonString(kKeyTongqian));
}

void GameMatchLayer::initNetwork() {
    m_socket = SocketClient::construct();
    MatchHandler::install(weakHandle(), [this](const MatchMessage& message) { onRecv(message); });
}

void GameMatchLayer::sendData() {
    sendDataToServer(MatchSender::joinRequest(m_gameType, MatchProfile::fromGameData(*m_gameData)));
}

void GameMatchLayer::sendDataToServer(const std::string& body) { MatchSender::sendDataToServer(body); }

// Cycles six faces at 1/6 s each, one round a second. The action has no end of its own, so
// matchSuccess() or an "end" message has to stop it.
void GameMatchLayer::aniHead() {
    m_spHeadImgOther->setVisible(true);
    std::vector<std::string> frames;
    for (int i = 1; i <= 6; ++i) {
        frames.push_back("Images/GameHeadImg/HeadImg_Other" + std::to_string(i) + ".png");
    }
    m_spHeadImgOther->runAction(
        vd::RepeatForever::create(vd::Animate::create(std::move(frames), kHeadFrameSeconds)));
}

void GameMatchLayer::actionMiddleOverCall() {
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    auto left = vd::Sprite::create("Images/GameMatch/Bg_GameMatch2Left.png");
    auto right = vd::Sprite::create("Images/GameMatch/Bg_GameMatch2Right.png");
    const vd::Size leftSize = left->getContentSize();
    const vd::Size rightSize = right->getContentSize();
    // Half a sprite beyond the edge is just out of view. In a 480 by 320 window a 200 by 100 left
    // half starts at (-100, 370), and a right half of that size at (580, -50).
    left->setPosition(-leftSize.width / 2, win.height + leftSize.height / 2);
    right->setPosition(win.width + rightSize.width / 2, -rightSize.height / 2);
    m_root->addChild(left, kSlideZ);
    m_root->addChild(right, kSlideZ);
    left->runAction(vd::EaseSineIn::create(vd::MoveTo::create(kSlideSeconds, m_bgLeft->getPosition())));
    // Both halves take the same 0.2 s, so one callback is enough; a second one would run
    // actionLROverCall() twice.
    right->runAction(vd::Sequence::create(
        vd::EaseSineIn::create(vd::MoveTo::create(kSlideSeconds, m_bgRight->getPosition())),
        vd::CallFunc::create(weakHandle(), [this] { actionLROverCall(); })));
}

void GameMatchLayer::actionLROverCall() {
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    aniVs(vd::Vec2(win.width / 2, win.height / 2));
    loadHeadSelfImg();
    // A match found during the slide has started the countdown tick already.
    if (!m_matched) schedule([this](float dt) { gameTimeUpdate(dt); }, 1.0f, kTickKey);
}

void GameMatchLayer::aniVs(const vd::Vec2& position) {
    m_vsAnimation->setVisible(true);
    m_vsAnimation->setPosition(position);
    m_vsAnimation->setScale(kPopScale);
    m_vsAnimation->runAction(vd::ScaleTo::create(kPopSeconds, 1.0f));
}

// The digit appears where the close button was, which matchSuccess() has hidden by then.
// RemoveSelf ends the sequence, so used digits do not pile up in the root node.
void GameMatchLayer::ani321(const std::shared_ptr<vd::Sprite>& sprite, int /*n*/) {
    sprite->setScale(kPopScale);
    sprite->setPosition(m_btnClose->getPosition());
    sprite->runAction(vd::Sequence::create(vd::ScaleTo::create(kPopSeconds, 1.0f),
                                           vd::DelayTime::create(kDigitHold), vd::RemoveSelf::create()));
}

// Before pairing it counts up from 1, so the first tick shows 2. After pairing the ticks see 3, 2,
// 1 and 0: three digits, then the play screen on the fourth tick, about four seconds after
// matchSuccess().
void GameMatchLayer::gameTimeUpdate(float /*dt*/) {
    if (!m_matched) {
        ++m_searchSeconds;
        m_textMatchTime->setString(std::to_string(m_searchSeconds));
        return;
    }
    const int c = m_countdown;
    if (c >= 1 && c <= 3) {
        auto digit = vd::Sprite::create("Images/GameMatch/GameMatchTime" + std::to_string(c) + ".png");
        digit->setName("GameMatchTime" + std::to_string(c));
        m_root->addChild(digit, kTopZ);
        ani321(digit, c);
    } else if (c == 0) {
        openPlayScreen();
    }
    // Also runs after zero, so a further tick before the scene is gone sees -1 and does not open
    // the play screen again.
    --m_countdown;
}

void GameMatchLayer::openPlayScreen() {
    changeScene(m_gameType == 2 ? GameFlyPlayLayer::createScene() : GamePlayLayer::createScene());
}

void GameMatchLayer::onRecv(const MatchMessage& message) {
    if (message.type == "join" || message.type == "join_B") {
        // A repeated pairing message must not charge the entry cost twice.
        if (m_matched) return;
        // The message type names the opponent's side: "join" means A, so this player is stored as
        // B, and "join_B" means B, so this player is stored as A.
        const std::string opponent = message.type == "join" ? "A" : "B";
        if (m_gameType == 2) {
            saveGameDataFHL(message, opponent);
        } else {
            saveGameDataSC(message, opponent);
        }
        // Has to follow the save, because it fills the opponent's card from GameData.
        matchSuccess();
    } else if (message.type == "exit_yes") {
        // Leaving takes two steps: the server's consent leads to the exit message here, and the
        // screen closes when "end" arrives.
        SocketClient::construct()->setExitFlag(true);
        sendDataToServer(MatchSender::exit());
    } else if (message.type == "exit_no") {
        m_textMatching->setVisible(true);
    } else if (message.type == "end") {
        SocketClient::construct()->destroy();
        m_spHeadImgOther->stopAllActions();
        unschedule(kTickKey);
        // This reference and holdLoading keep the screen and its parent alive while they are
        // detached. Without them the first removal could destroy this object in the middle of its
        // own method.
        auto self = shared_from_this();
        vd::Node* loading = getParent();
        std::shared_ptr<vd::Node> holdLoading = loading ? loading->shared_from_this() : nullptr;
        removeFromParent();
        if (holdLoading) holdLoading->removeFromParent();
    }
}

// The subject count comes from the content strings, not from the message. The stored sub info is
// replaced if the message carries poetrys. The picture is loaded last, because it looks up the
// opponent's id and picture address in GameData.
void GameMatchLayer::saveGameDataSC(const MatchMessage& message, const std::string& side) {
    const MatchSide& other = message.side(side);
    vd::ValueMap info;
    info["userid"] = vd::Value(text(other.userid));
    info["nickname"] = vd::Value(text(other.nickname));
    info["lv"] = vd::Value(text(other.lv));
    info["dan"] = vd::Value(text(other.dan));
    info["star"] = vd::Value(text(other.star));
    info["headimgurl"] = vd::Value(text(other.headimgurl));
    m_gameData->setOtherInfo(info);
    m_gameData->setUserType(side == "A" ? "B" : "A");
    m_gameData->setMaxScore(text(message.maxscore));
    m_gameData->setSubjectCount(vd::Value(StringFormat::getJsonString(kKeySubjectCount)).asInt());
    if (message.poetrys) m_gameData->setSubInfo(message.poetrys->toValueMap());
    loadHeadOtherImg();
}

// Stores fewer details than saveGameDataSC(): no star and no picture address, so no avatar is
// loaded. flystr, ansp and time are optional, and a missing one leaves the value GameData already
// holds.
void GameMatchLayer::saveGameDataFHL(const MatchMessage& message, const std::string& side) {
    const MatchSide& other = message.side(side);
    vd::ValueMap info;
    info["userid"] = vd::Value(text(other.userid));
    info["nickname"] = vd::Value(text(other.nickname));
    info["lv"] = vd::Value(text(other.lv));
    info["dan"] = vd::Value(text(other.dan));
    m_gameData->setOtherInfo(info);
    if (message.flystr) m_gameData->setFlyWord(*message.flystr);
    if (message.ansp) m_gameData->setAnsp(*message.ansp);
    if (message.time) m_gameData->setFlyTime(vd::Value(*message.time).asInt());
    m_gameData->setUserType(side == "A" ? "B" : "A");
}

// Takes the cost from the balance and turns the screen from searching to found. With 500 coins and
// a cost of 200 the balance becomes 300; a balance below the cost is left as it is, so it does not
// turn negative.
void GameMatchLayer::matchSuccess() {
    const int cost = entryCost();
    const int money = vd::Value(m_gameData->getUserMoney()).asInt();
    if (money >= cost) m_gameData->setUserMoney(std::to_string(money - cost));

    m_spHeadImgOther->stopAllActions();
    m_spHeadImgOther->setVisible(false);

    const vd::ValueMap other = m_gameData->getOtherInfo();
    const auto value = [&other](const char* key) {
        const auto it = other.find(key);
        return it == other.end() ? std::string() : it->second.asString();
    };
    for (vd::Node* node : {static_cast<vd::Node*>(m_textOtherUserName), static_cast<vd::Node*>(m_textLVTOther),
                           static_cast<vd::Node*>(m_textOtherLevel), static_cast<vd::Node*>(m_textOtherDan),
                           static_cast<vd::Node*>(m_spOtherDan)}) {
        node->setVisible(true);
    }
    m_textOtherUserName->setString(value("nickname"));
    m_textOtherLevel->setString(value("lv"));
    m_textOtherDan->setString(DanTier::getDanName(value("dan")));
    m_spOtherDan->setTexture(DanTier::getDanImg(value("dan")));

    m_matched = true;
    m_btnClose->setVisible(false);
    m_spGameMatchSuccess->setVisible(true);
    m_spGameMatchFinding->setVisible(false);
    m_textMatchTime->setVisible(false);
    m_spGameMatchTime->setVisible(true);

    // Restarting the timer gives the first digit a full second's wait instead of whatever was left
    // of the search tick. It also starts the tick when pairing came before the slide had ended.
    unschedule(kTickKey);
    schedule([this](float dt) { gameTimeUpdate(dt); }, 1.0f, kTickKey);
}

// The button is disabled at once, so a second press cannot send a second request. The screen stays
// open until the server answers.
void GameMatchLayer::onCloseClick() {
    AudioCommon::playSound("Music/btnVoice.mp3");
    m_btnClose->setEnabled(false);
    sendDataToServer(MatchSender::exitroomRequest(m_gameType));
}

void GameMatchLayer::loadHeadSelfImg() {
    const std::string file = AvatarImage::cacheFile(AvatarImage::Folder::Head, AvatarImage::kSelfFileId);
    AvatarImage::clipHead(m_root.get(), file, m_spHeadImgSelf->getPosition(), kCardZ,
                          "Images/GameHeadImg/HeadFrameSelf.png");
}

void GameMatchLayer::loadHeadOtherImg() {
    const vd::ValueMap other = m_gameData->getOtherInfo();
    const auto id = other.find("userid");
    const auto url = other.find("headimgurl");
    // The placeholder face at once: a player without a picture, or whose download fails, keeps it.
    clipHeadOther();
    AvatarImage::saveHeadImg(weakHandle(), AvatarImage::Folder::Head,
                             id == other.end() ? "" : id->second.asString(),
                             url == other.end() ? "" : url->second.asString(), "96",
                             [this] { clipHeadOther(); });
}

// Runs once at pairing and again when a download finishes, looking up the id afresh each time.
// Without a userid there is no file to name, so nothing is drawn.
void GameMatchLayer::clipHeadOther() {
    const vd::ValueMap other = m_gameData->getOtherInfo();
    const auto id = other.find("userid");
    if (id == other.end()) return;
    const std::string file = AvatarImage::cacheFile(AvatarImage::Folder::Head, id->second.asString());
    AvatarImage::clipHead(m_root.get(), file, m_spHeadImgOther->getPosition(), kCardZ,
                          "Images/GameHeadImg/HeadFrameOther.png");
}
