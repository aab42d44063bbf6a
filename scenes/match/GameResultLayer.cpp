/*
 * Runs the end-of-match screen, from asking for the result to leaving the room. init binds the
 * widgets, installs the socket handlers and then sends the request; the first "resulte" message
 * drives everything after that. That message updates GameData first, then the visible outcome, and
 * last starts three count-up timers whose done flags a polling timer watches before it shows
 * confirm. Confirm also appears after a wait without a result or when the connection is lost, so
 * the player has a way out in those cases too. With a live connection the menu opens on the
 * server's "end", otherwise directly on the press.
 */
#include "scenes/match/GameResultLayer.h"

#include "scenes/social/GameShareLayer.h"

#include "app/AudioCommon.h"
#include "core/ContentKeys.h"
#include "core/DanTier.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/IntervalActions.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/BackendRequest.h"
#include "net/MatchMessageReader.h"
#include "net/MatchSender.h"
#include "net/SocketClient.h"
#include "scenes/common/AvatarImage.h"
#include "scenes/items/ItemRecord.h"
#include "scenes/items/InventoryRefresh.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/tasks/TaskCommon.h"

namespace {

// Each key names one timer. The same constant must be used to schedule and to unschedule, or the
// timer keeps running.
constexpr const char* kSelfScoreKey = "gameUpdateSelfScore";
constexpr const char* kOtherScoreKey = "gameUpdateOtherScore";
constexpr const char* kCoinKey = "gameUpdateSelfCoin";
constexpr const char* kUpdateKey = "gameUpdate";
constexpr const char* kResultWaitKey = "resultWait";
// How long the screen waits for "resulte" before it lets the player leave without it.
constexpr float kResultWaitSeconds = 10.0f;
constexpr const char* kClickSound = "Music/btnVoice.mp3";

constexpr const char* kStar = "Images/UserDan/UserStar.png";
constexpr const char* kStarGray = "Images/UserDan/UserStarGray.png";
constexpr const char* kStarSmall = "Images/UserDan/UserStarSmall.png";
constexpr const char* kStarSmallGray = "Images/UserDan/UserStarSmallGray.png";

// Scores and coins rise by this much on each tick, one tick every kCountInterval seconds, so a
// gain of 200 takes about a third of a second.
constexpr int kCountStep = 20;
constexpr float kCountInterval = 0.03f;
// Dans up to this one draw a row of stars, one per place; higher dans draw a single star with the
// number written beside it.
constexpr int kHighestStarDan = 8;
// A tier with more places than this uses the small star images for the whole row.
constexpr int kLargeStarPlaces = 5;
constexpr float kHighDanShift = 70.0f;
// An item's icon and its count on a plate take 120 units; 80 would put the count of one
// item under the icon of the next.
constexpr float kToolSpacing = 130.0f;

// A field absent from the message reads as an empty string, so callers that must tell absent from
// empty test the optional itself.
std::string text(const std::optional<std::string>& value) { return value ? *value : std::string(); }

int integer(const std::string& value) { return vd::Value(value).asInt(); }

void reportTask(int function) {
    auto task = TaskCommon::create();
    task->setTaskType(function);
    task->executeTask();
}

}  // namespace

std::string GameResultLayer::getDan(const std::string& dan) { return DanTier::getDan(dan); }

std::string GameResultLayer::getDanImg(const std::string& dan) { return DanTier::getResultDanImg(dan); }

bool GameResultLayer::init() {
    if (!initScreen("GameResultLayer")) return false;
    makeModal();

    m_textUserNameSelf = bindWidget<vd::Text>("TextUserNameSelf");
    m_textUserNameOther = bindWidget<vd::Text>("TextUserNameOther");
    m_headFrameSelf = bindWidget<vd::Sprite>("HeadFrameSelf");
    m_headFrameOther = bindWidget<vd::Sprite>("HeadFrameOther");
    m_textUserScoreSelf = bindWidget<vd::Text>("TextUserScoreSelf");
    m_textUserScoreOther = bindWidget<vd::Text>("TextUserScoreOther");
    m_textUserSubCountSelf = bindWidget<vd::Text>("TextUserSubCountSelf");
    m_textUserSubCountOther = bindWidget<vd::Text>("TextUserSubCountOther");
    m_textCoinSelf = bindWidget<vd::Text>("TextCoinSelf");
    m_spUserDanSelf = bindWidget<vd::Sprite>("spUserDanSelf");
    m_spStarRef = bindWidget<vd::Sprite>("spStarRef");
    m_textUserStar = bindWidget<vd::Text>("TextUserStar");
    m_textUserStar1 = bindWidget<vd::Text>("TextUserStar1");
    m_spResultBg = bindWidget<vd::Sprite>("spResultBg");
    m_btnConfirm = bindWidget<vd::Button>("btnConfirm");
    m_btnShare = bindWidget<vd::Button>("btnShare");
    m_spToolRef = bindWidget<vd::Sprite>("spToolRef");
    m_textSubCountTitleSelf = bindWidget<vd::Text>("TextSubCountTitleSelf");
    m_textSubCountTitleOther = bindWidget<vd::Text>("TextSubCountTitleOther");
    m_textFlyOutcome = bindWidget<vd::Text>("TextFlyOutcome");
    m_textFlyLines = bindWidget<vd::Text>("TextFlyLines");

    m_textUserScoreSelf->setString("0");
    m_textUserScoreOther->setString("0");
    m_spResultBg->setVisible(false);
    bindButton(m_btnConfirm, Press::EndedSilent, [this] { onConfirmClick(); });
    bindButton(m_btnShare, Press::EndedSilent, [this] { onShareClick(); });

    m_isRecon = m_gameData->getIsRecon();
    m_gameData->setIsRecon(false);

    // The handlers go in before sendData at the end of init, so that the reply to the request
    // reaches this screen.
    initNetwork();
    // Polls ten times a second until the three count-ups are done. Their flags stay false until a
    // result is applied, so this timer does not show confirm before then.
    schedule([this](float dt) { gameUpdate(dt); }, 0.1f, kUpdateKey);
    // Fires once. If a result has been counted by then it does nothing; if not, confirm appears,
    // and a result arriving later is still applied.
    scheduleOnce([this](float) {
        if (m_resultCount == 0) showConfirm();
    }, kResultWaitSeconds, kResultWaitKey);
    sendData();
    return true;
}

void GameResultLayer::initNetwork() {
    auto weakSelf = weakHandle();
    // The socket client is reached through a shared access point, so the handlers hold a weak
    // handle: they do not keep the screen alive, and a message that comes after it is gone is
    // dropped.
    SocketClient::construct()->setMessageHandler([weakSelf](const char* bytes, std::size_t length) {
        if (auto self = weakSelf.lock()) static_cast<GameResultLayer*>(self.get())->onRecv(bytes, length);
    });
    SocketClient::construct()->setLostHandler([weakSelf] {
        if (auto self = weakSelf.lock()) static_cast<GameResultLayer*>(self.get())->onMatchLost();
    });
}

// Repeated loss reports show one toast. The flag also tells onConfirmClick to go straight to the
// menu instead of asking the server to end the match.
void GameResultLayer::onMatchLost() {
    if (m_matchLost) return;
    m_matchLost = true;
    alertMessage(StringFormat::getJsonString(kKeyMatchLost));
    showConfirm();
}

void GameResultLayer::showConfirm() {
    m_btnConfirm->setVisible(true);
    m_btnConfirm->setEnabled(!m_confirmPressed);
}

void GameResultLayer::sendData() { sendDataToServer(MatchSender::resultend(m_gameData->getUserID())); }

void GameResultLayer::sendDataToServer(const std::string& text) { MatchSender::sendDataToServer(text); }

void GameResultLayer::onRecv(const char* bytes, std::size_t length) {
    MatchMessage message;
    if (!MatchMessageReader::read(bytes, length, message)) {
        // The player may try leaving again.
        m_confirmPressed = false;
        m_btnConfirm->setEnabled(true);
        return;
    }
    if (message.type == "end") {
        // The connection is closed before the menu scene is created and takes over.
        SocketClient::construct()->destroy();
        changeScene(GameMenuLayer::createScene());
    }
    reportTask(1);
    // The counter rises for each "resulte", but the first alone is applied. Applying a repeat
    // would add the coin gain to the player's money a second time.
    if (message.type == "resulte" && m_resultCount++ == 0) applyResult(message);
}

// The order matters: a resumed match first restores the player's side and the opponent's details
// in GameData, because the steps below read both from there. Count-up targets are set next, and
// aniWin comes after them.
void GameResultLayer::applyResult(const MatchMessage& message) {
    const std::string userId = m_gameData->getUserID();
    // After a rejoin the side is found by matching the player's own id against both sides of the
    // message. If neither matches, GameData keeps the side and opponent it already had.
    if (m_isRecon) {
        std::string side;
        if (message.sideA.userid && *message.sideA.userid == userId) {
            side = "A";
        } else if (message.sideB.userid && *message.sideB.userid == userId) {
            side = "B";
        }
        if (!side.empty()) {
            m_gameData->setUserType(side);
            // The opponent is the side that is not ours; fields it lacks are stored as empty
            // strings.
            const MatchSide& other = message.side(side == "A" ? "B" : "A");
            vd::ValueMap info;
            info["userid"] = vd::Value(text(other.userid));
            info["nickname"] = vd::Value(text(other.nickname));
            info["lv"] = vd::Value(text(other.lv));
            info["dan"] = vd::Value(text(other.dan));
            m_gameData->setOtherInfo(info);
        }
    }
    m_textUserNameSelf->setString(m_gameData->getUserName());

    const std::string side = m_gameData->getUserType();
    std::string winflag;
    std::string newDan;
    bool danChanged = false;
    int stars = 0;
    // With no valid side nothing is read from the message. The three targets stay 0, so aniWin
    // marks them done at once and confirm still appears.
    if (side == "A" || side == "B") {
        const MatchSide& own = message.side(side);
        const MatchSide& other = message.side(side == "A" ? "B" : "A");
        // The gain is both the count-up target and an addition to the stored balance, summed in 64
        // bits: a balance of "1200" and a gain of 50 are stored as "1250".
        if (own.zmoney) {
            m_coin.target = integer(*own.zmoney);
            const long long money = vd::Value(m_gameData->getUserMoney()).asInt64() + m_coin.target;
            m_gameData->setUserMoney(std::to_string(money));
        }
        // Each field is optional. A missing score leaves its target at 0, and a missing isok
        // leaves the label as it was.
        if (own.number) m_selfScore.target = integer(*own.number);
        if (own.props) updateState(message, side);
        if (other.number) m_otherScore.target = integer(*other.number);
        if (own.isok) m_textUserSubCountSelf->setString(*own.isok);
        if (other.isok) m_textUserSubCountOther->setString(*other.isok);
        winflag = text(own.winflag);
        if (own.dan) {
            newDan = *own.dan;
            // Compared before setUserDan overwrites the old dan; afterwards the two would be equal
            // and the flip would not run.
            danChanged = newDan != m_gameData->getUserDan();
            m_gameData->setUserDan(newDan);
        }
        if (own.star) {
            stars = integer(*own.star);
            m_gameData->setUserStar(*own.star);
        }

        // The flag is seen from the player's own side: "1" is a win, "2" a loss and "0" a draw.
        // With another value the outcome picture stays hidden. Won items and task 4 belong to a
        // win alone.
        const bool win = winflag == "1";
        if (win) {
            m_spResultBg->setTexture("Images/GameResult/GameResultUserBg1.png");
            m_spResultBg->setVisible(true);
            aniWinEff(m_spResultBg);
            m_btnShare->loadTextures("Images/GameResult/btnShareShowOff.png",
                                     "Images/GameResult/btnShareShowOffSel.png",
                                     "Images/GameResult/btnShareShowOffSel.png");
            getPro(message);
            reportTask(4);
        } else if (winflag == "2") {
            m_spResultBg->setTexture("Images/GameResult/GameResultUserBg2.png");
            m_spResultBg->setVisible(true);
            aniLoseEff(m_spResultBg);
            m_btnShare->loadTextures("Images/GameResult/btnShareResult.png", "Images/GameResult/btnShareResultSel.png",
                                     "Images/GameResult/btnShareResultSel.png");
        } else if (winflag == "0") {
            m_spResultBg->setTexture("Images/GameResult/GameResultUserBg3.png");
            m_spResultBg->setVisible(true);
        }
        // Without a dan in the message neither the dan picture nor the stars are redrawn, even if
        // a star count came with it.
        if (!newDan.empty()) showDanAndStars(newDan, danChanged, stars, win);
        if (message.flyreason) showFlyOutcome(message, winflag);
    }
    // Starts the counting once the targets are set. A target filled in later would be missed,
    // since a zero target is marked done here.
    aniWin();
    m_textUserNameOther->setString(m_gameData->getOtherInfo()["nickname"].asString());
    clipHeadSelf();
    clipHeadOther();
}

namespace {
constexpr size_t kFlyLinesShown = 3;
}  // namespace

void GameResultLayer::showFlyOutcome(const MatchMessage& message, const std::string& winflag) {
    // The scores of a fly-flower match are the lines each side gave.
    const std::string lines = StringFormat::getJsonString(kKeyFlyLines);
    m_textSubCountTitleSelf->setString(lines);
    m_textSubCountTitleOther->setString(lines);

    const std::string& reason = *message.flyreason;
    // A reason other than the three named ones gets the limit text.
    const char* reasonKey = reason == "timeout" ? kKeyFlyEndTimeout
                            : reason == "leave" ? kKeyFlyEndLeave
                            : reason == "lost"  ? kKeyFlyEndLost
                                                : kKeyFlyEndLimit;
    const std::string self = m_gameData->getUserName();
    const std::string other = m_gameData->getOtherInfo()["nickname"].asString();
    std::string outcome;
    // The winner's name stands first and the loser's goes in the brackets, followed by the reason.
    // Flag "1" puts the player first, "2" the opponent; other flags give the draw text with no
    // names.
    if (winflag == "1" || winflag == "2") {
        const bool won = winflag == "1";
        outcome = StringFormat::getJsonString(kKeyFlyWinner) + (won ? self : other) + "（" + (won ? other : self) +
                  StringFormat::getJsonString(reasonKey) + "）";
    } else {
        outcome = StringFormat::getJsonString(kKeyFlyDraw) + "（" + StringFormat::getJsonString(reasonKey) + "）";
    }
    m_textFlyOutcome->setString(outcome);
    m_textFlyOutcome->setVisible(true);

    // The last lines given, newest at the bottom, as the play screen showed them.
    // Won items take that row on a win; the lines stay on the play screen behind.
    if (!message.lines || message.lines->empty() || (message.proplist && !message.proplist->empty())) return;
    const std::vector<MatchFlyLine>& given = *message.lines;
    const std::string side = m_gameData->getUserType();
    std::string shown;
    // Starts at the third line from the end: with 5 lines given, i runs over 2, 3 and 4. The size
    // test comes before the subtraction because size_t would wrap round with fewer than 3 lines.
    for (size_t i = given.size() > kFlyLinesShown ? given.size() - kFlyLinesShown : 0; i < given.size(); ++i) {
        if (!shown.empty()) shown += "\n";
        shown += (given[i].side == side ? StringFormat::getJsonString(kKeyFlySelf) : other) + "：" + given[i].line;
    }
    m_textFlyLines->setString(shown);
    m_textFlyLines->setVisible(true);
}

// Sets the dan picture, then draws either a numbered star or a row of gray places with the earned
// stars laid over it. Positions are measured from spStarRef, whose z-order the stars share.
void GameResultLayer::showDanAndStars(const std::string& dan, bool danChanged, int stars, bool win) {
    m_spUserDanSelf->setTexture(getDanImg(dan));
    if (danChanged) aniFlip(m_spUserDanSelf);

    const vd::Vec2 ref = m_spStarRef->getPosition();
    // The two labels move right by the same shift as the star, so the group keeps its spacing. The
    // count is shown as received, without a limit.
    if (integer(dan) > kHighestStarDan) {
        auto star = vd::Sprite::create(kStar);
        star->setName("spStar");
        star->setPosition(ref.x + kHighDanShift, ref.y);
        m_root->addChild(star, m_spStarRef->getLocalZOrder());
        for (vd::Text* label : {m_textUserStar, m_textUserStar1}) {
            label->setVisible(true);
            label->setPositionX(label->getPositionX() + kHighDanShift);
        }
        m_textUserStar->setString(std::to_string(stars));
        return;
    }

    // The number of places is the part of the dan text after the first "-". If there is no such
    // part, or it is not above 0, no stars are drawn.
    const vd::ValueVector pieces = StringFormat::split(getDan(dan), "-");
    if (pieces.size() < 2) return;
    const int places = pieces[1].asInt();
    if (places <= 0) return;
    const bool small = places > kLargeStarPlaces;
    // A count beyond the tier's places comes from a bad server value; it is drawn as a full tier.
    const int full = stars < 0 ? 0 : (stars > places ? places : stars);
    // Sets count stars side by side, each one star's width further right, and returns the last
    // one, or null when count is 0. The pointer stays valid because m_root holds the star as its
    // child.
    auto addRow = [&](const char* image, const char* name, int count) {
        vd::Sprite* last = nullptr;
        for (int i = 0; i < count; ++i) {
            auto star = vd::Sprite::create(image);
            float w = star->getContentSize().width;
            if (w <= 0) w = m_spStarRef->getContentSize().width;  // art not there yet
            star->setName(name);
            star->setPosition(ref.x + i * w, ref.y);
            m_root->addChild(star, m_spStarRef->getLocalZOrder());
            last = star.get();
        }
        return last;
    };
    // Gray stars fill every place first and the earned ones are added at the same positions,
    // starting from the left. With 4 places and 2 stars, places 1 and 2 end up bright and 3 and 4
    // gray.
    addRow(small ? kStarSmallGray : kStarGray, "spStarGray", places);
    vd::Sprite* lastFull = addRow(small ? kStarSmall : kStar, "spStar", full);
    // The rightmost earned star pulses on a win. With no stars there is nothing to animate, hence
    // the null test.
    if (win && lastFull) aniGetStar(lastFull);
}

// Replaces the worn items in GameData with what is left after the match. applyResult calls this
// only when the message carries props, so a result without them leaves the stored list alone.
void GameResultLayer::updateState(const MatchMessage& message, const std::string& letter) {
    m_gameData->clearDressSelfList();
    const MatchSide& own = message.side(letter);
    if (!own.props) return;
    vd::ValueVector worn;
    for (const MatchProp& prop : *own.props) {
        // Items used up in the match drop out of the list.
        if (!prop.number || integer(*prop.number) <= 0) continue;
        worn.emplace_back(prop.toValueMap());
    }
    m_gameData->setDressSelf(worn);
}

void GameResultLayer::getPro(const MatchMessage& message) {
    // Requested even when the message lists no won items.
    updateSelfPack();
    if (!message.proplist) return;
    // Held in a local for the whole method, because entry points into it while each item is drawn.
    const vd::ValueVector catalogue = m_gameData->getShopProAll();
    const vd::Vec2 ref = m_spToolRef->getPosition();
    int i = 0;
    for (const MatchProp& prop : *message.proplist) {
        // The position counts every won item, including those not found in the catalogue. If the
        // second of three is unknown, the third still sits at ref.x + 260 and a gap is left
        // between them.
        const int index = i++;
        const std::string propid = text(prop.propid);
        const vd::ValueMap* entry = nullptr;
        for (const auto& item : catalogue) {
            const vd::ValueMap& map = item.asValueMap();
            auto it = map.find("propid");
            if (it != map.end() && it->second.asString() == propid) {
                entry = &map;
                break;
            }
        }
        if (!entry) continue;
        auto imgurl = entry->find("imgurl");
        // A catalogue entry without an image address passes an empty string to iconImage.
        auto sprite = vd::Sprite::create(
            ItemRecord::iconImage(imgurl == entry->end() ? std::string() : imgurl->second.asString()));
        sprite->setName("spWonTool");
        sprite->setPosition(ref.x + kToolSpacing * index, ref.y);
        sprite->setScale(0.7f);
        m_root->addChild(sprite, m_spToolRef->getLocalZOrder());

        auto label = vd::Label::createWithTTF(StringFormat::getJsonString(kKeyCheng) + text(prop.number), "simhei.ttf",
                                              28, vd::Size(), vd::TextHAlignment::Center);
        label->setName("TextWonTool");
        label->setTextColor(vd::Color3B::white());
        label->setPosition(sprite->getPositionX() + 50, ref.y);
        // The white count sits on a dark plate: the panel behind it is pale.
        auto plate = vd::Sprite::create("Images/GameResult/WonToolBg.png");
        plate->setPosition(label->getPosition());
        // The plate is added before the label at the same z-order, so that the count is drawn over
        // it.
        m_root->addChild(plate, m_spToolRef->getLocalZOrder());
        m_root->addChild(label, m_spToolRef->getLocalZOrder());
    }
}

void GameResultLayer::updateSelfPack() {
    // Once pressed, confirm stays disabled whenever the refresh answers.
    InventoryRefresh::updateSelfPack(
        owner(),
        [this](bool enabled) {
            m_btnShare->setEnabled(enabled);
            m_btnConfirm->setEnabled(enabled && !m_confirmPressed);
        },
        nullptr);
}

// A target of 0 needs no timer and is marked done at once, which leaves the label's text
// untouched. Without that flag gameUpdate would wait for it forever.
void GameResultLayer::startCountUp(CountUp& countUp, const char* key, void (GameResultLayer::*tick)(float)) {
    if (countUp.target == 0) {
        countUp.done = true;
        return;
    }
    schedule([this, tick](float dt) { (this->*tick)(dt); }, kCountInterval, key);
}

void GameResultLayer::aniWin() {
    startCountUp(m_selfScore, kSelfScoreKey, &GameResultLayer::gameUpdateSelfScore);
    startCountUp(m_otherScore, kOtherScoreKey, &GameResultLayer::gameUpdateOtherScore);
    startCountUp(m_coin, kCoinKey, &GameResultLayer::gameUpdateSelfCoin);
}

// Counting to 50 shows 20 and 40; the third tick raises shown to 60 but writes nothing, and the
// fourth writes the exact 50 and returns true. The caller then stops its timer.
bool GameResultLayer::stepCountUp(CountUp& countUp, vd::Text* text) {
    if (countUp.shown < countUp.target) {
        countUp.shown += kCountStep;
        if (countUp.shown <= countUp.target) text->setString(std::to_string(countUp.shown));
        return false;
    }
    text->setString(std::to_string(countUp.target));
    countUp.done = true;
    return true;
}

void GameResultLayer::gameUpdateSelfScore(float) {
    if (stepCountUp(m_selfScore, m_textUserScoreSelf)) unschedule(kSelfScoreKey);
}

void GameResultLayer::gameUpdateOtherScore(float) {
    if (stepCountUp(m_otherScore, m_textUserScoreOther)) unschedule(kOtherScoreKey);
}

void GameResultLayer::gameUpdateSelfCoin(float) {
    if (stepCountUp(m_coin, m_textCoinSelf)) unschedule(kCoinKey);
}

void GameResultLayer::gameUpdate(float) {
    // All three must have finished, so the slowest count decides when confirm appears. The polling
    // stops once it does.
    if (!m_selfScore.done || !m_otherScore.done || !m_coin.done) return;
    m_btnConfirm->setVisible(true);
    unschedule(kUpdateKey);
}

void GameResultLayer::aniWinEff(vd::Node* sprite) {
    // The picture is enlarged five times before the action starts, so it shrinks into place.
    sprite->setScale(5.0f);
    sprite->runAction(vd::ScaleTo::create(0.2f, 1.0f));
}

void GameResultLayer::aniLoseEff(vd::Node* sprite) {
    // Made fully transparent first, so that the fade has its whole range to run through.
    sprite->setOpacity(0);
    sprite->runAction(vd::FadeIn::create(1.5f));
}

void GameResultLayer::aniGetStar(vd::Node* sprite) {
    sprite->runAction(vd::Sequence::create(vd::ScaleTo::create(0.3f, 2.0f), vd::ScaleTo::create(0.3f, 1.0f)));
}

void GameResultLayer::aniFlip(vd::Node* sprite) { sprite->runAction(vd::FlipY3D::create(0.5f, 0, 360)); }

// The avatar is placed one z-order below its frame, so the frame covers the edge of the clipped
// picture.
void GameResultLayer::clipHeadSelf() {
    AvatarImage::clipHead(m_root.get(), AvatarImage::cacheFile(AvatarImage::Folder::Head, AvatarImage::kSelfFileId),
                          m_headFrameSelf->getPosition(), m_headFrameSelf->getLocalZOrder() - 1);
}

void GameResultLayer::clipHeadOther() {
    // The id comes from the opponent info in GameData, which a resumed match fills earlier in
    // applyResult.
    const std::string id = m_gameData->getOtherInfo()["userid"].asString();
    AvatarImage::clipHead(m_root.get(), AvatarImage::cacheFile(AvatarImage::Folder::Head, id),
                          m_headFrameOther->getPosition(), m_headFrameOther->getLocalZOrder() - 1);
}

void GameResultLayer::onConfirmClick() {
    // Remembered apart from the button's own state, because showConfirm and the inventory refresh
    // set that state again later and must not re-enable a pressed button.
    m_confirmPressed = true;
    m_btnConfirm->setEnabled(false);
    AudioCommon::playSound(kClickSound);
    if (m_matchLost || !SocketClient::construct()->isConnected()) {
        // No server left to answer "end": the way back is ours.
        SocketClient::construct()->destroy();
        changeScene(GameMenuLayer::createScene());
        return;
    }
    // On a live connection the press only sends the exit message. The screen stays, with confirm
    // disabled, until "end" arrives in onRecv; a message that cannot be read enables the button
    // again.
    SocketClient::construct()->setExitFlag(true);
    sendDataToServer(MatchSender::exit());
}

void GameResultLayer::onShareClick() {
    AudioCommon::playSound(kClickSound);
    addPopup(GameShareLayer::create(), 100);
}
