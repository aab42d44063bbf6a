/*
 * Runs the screen of a live two-player quiz match. The server drives it: each message enters at
 * onRecv, which hands answer results to the score bars and a new question record to the shared
 * game data. A question ends when its clock runs out or when a second answer result arrives; both
 * ways lead to questionOver, which asks for the next question or, after the last, opens the result
 * screen. The question counter and the current record live in m_gameData, and a record counts only
 * while its sortid equals that counter. The network and player setup must run before the first
 * question.
 */
#include "scenes/match/GamePlayLayer.h"

#include <cstdio>

#include "app/GameEvents.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/InstantActions.h"
#include "engine/base/IntervalActions.h"
#include "engine/ui/Label.h"
#include "engine/ui/ProgressTimer.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextBMFont.h"
#include "net/MatchMessageReader.h"
#include "net/MatchSender.h"
#include "net/SocketClient.h"
#include "scenes/common/AvatarImage.h"
#include "scenes/match/GameExpressionLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/match/GameResultLayer.h"
#include "scenes/tasks/TaskCommon.h"

namespace {

// How far the question banner rises as it fades: little, or it passes over the names.
constexpr float kBannerRise = 12.0f;
// How far below the player's head frame the expression picker's bottom edge goes.
constexpr float kExpressionPickerDrop = 350.0f;

// Timers are started and cancelled by these names, so each must stay distinct: with a shared key,
// cancelling one timer would stop another as well.
constexpr const char* kTickKey = "gameTimeAnsUpdate";
constexpr const char* kScoreSelfKey = "gameUpdateScoreSelf";
constexpr const char* kScoreOtherKey = "gameUpdateScoreOther";
constexpr const char* kNextKey = "delayNext";
constexpr const char* kOverKey = "delayOver";
constexpr const char* kDoubleKey = "displayInfoForDouble";
constexpr const char* kExpressionKey = "expreUpdate";
constexpr const char* kTextOverKey = "actTextOver";
constexpr const char* kLostKey = "backToMenu";

constexpr const char* kProgressImage = "Images/GamePlay/ProgressFront.png";
constexpr const char* kWrongAnsImage = "Images/GamePlay/GamePlayWrongAnsBg.png";
constexpr const char* kWrongProImage = "Images/GamePlay/GamePlayWrongProBg.png";
constexpr const char* kPlayMusic = "Music/MusicPlay.mp3";

constexpr int kDoubleQuestion = 5;
// Used for three waits: between the double animation and question 5, between a revealed answer and
// the next question, and between the last answer and the result screen. Changing it shifts all
// three.
constexpr float kRevealSeconds = 1.5f;
// In percent of the bar per timer call, not in points.
constexpr float kScoreStep = 0.5f;
constexpr float kScoreInterval = 0.01f;
constexpr float kBlinkSeconds = 0.2f;
constexpr int kPopupZ = 100;
constexpr int kFloatZ = 800;
constexpr int kExpressionZ = 600;
constexpr int kExpressionCoolTicks = 4;
constexpr float kWobbleFaceSize = 56.0f;
const vd::Color3B kSkillColor(58, 13, 13);

// A key the record lacks gives an empty string, so callers can compare or convert the result
// without testing for the key first.
std::string field(const vd::ValueMap& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

}  // namespace

// The order matters. initPlayInfo reads the answer time that initSubInfo needs and creates the
// bars that ReconLoadScore fills, so it comes before both. The network handlers are set before the
// first request goes out.
bool GamePlayLayer::init() {
    if (!initScreen("GamePlayLayer")) return false;

    m_textCat = bindWidget<vd::Text>("TextCat");
    m_spCatBg = bindWidget<vd::Sprite>("spCatBg");
    // The layout heights are kept because the banner's animation moves these nodes; alertCatNumber
    // puts them back from here for each question.
    m_bannerY = m_spCatBg->getPositionY();
    m_textTitleNumber = bindWidget<vd::Text>("TextTitleNumber");
    m_numberY = m_textTitleNumber->getPositionY();
    m_spDouble = bindWidget<vd::Sprite>("spDouble");
    m_bfAnsTime = bindWidget<vd::TextBMFont>("BFAnsTime");
    m_btnSelfHead = bindWidget<vd::Button>("btnSelfHead");
    m_textUserNameSelf = bindWidget<vd::Text>("TextUserNameSelf");
    m_headFrameSelf = bindWidget<vd::Sprite>("HeadFrameSelf");
    m_textUserNameOther = bindWidget<vd::Text>("TextUserNameOther");
    m_headFrameOther = bindWidget<vd::Sprite>("HeadFrameOther");
    m_textScoreSelf = bindWidget<vd::Text>("TextScoreSelf");
    m_textScoreOther = bindWidget<vd::Text>("TextScoreOther");
    // Read before blinkOther can turn the text red, so that actTextOver has the layout's colour to
    // return to.
    m_scoreColour = m_textScoreOther->getTextColor();
    m_progressBgSelf = bindWidget<vd::Sprite>("ProgressBgSelf");
    m_progressBgOther = bindWidget<vd::Sprite>("ProgressBgOther");

    // The display reports back through these hooks: onAnswerable starts the clock, and
    // onWordAnswer delivers an answer built from the word grid. They capture this directly, and
    // the display is owned by this layer.
    QuestionDisplay::Hooks hooks;
    hooks.onAnswerable = [this] { onAnswerable(); };
    hooks.onWordAnswer = [this](const std::string& answer, bool correct) { onWordAnswer(answer, correct); };
    m_display = std::make_unique<QuestionDisplay>(this, m_root.get(), QuestionDisplay::Mode::Match,
                                                  std::move(hooks));

    // Every touch the widgets leave stops here; the word grid reads it on touch began.
    auto listener = vd::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    auto weakSelf = weakHandle();
    listener->onTouchBegan = [weakSelf, this](vd::Touch* touch, vd::Event*) {
        if (!weakSelf.expired()) m_display->handleTouch(touch->getLocation());
        return true;
    };
    vd::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);

    for (const std::string letter : {"A", "B", "C", "D"}) {
        bindButton(m_display->choiceButton(QuestionDisplay::ChoiceSize::Big, letter), Press::Ended,
                   [this, letter] { onChoiceBigClick(letter); });
        bindButton(m_display->choiceButton(QuestionDisplay::ChoiceSize::Small, letter), Press::Ended,
                   [this, letter] { onChoiceSmallClick(letter); });
    }
    m_btnSelfHead->setLocalZOrder(550);
    bindButton(m_btnSelfHead, Press::EndedSilent, [this] { onSelfHeadClick(); });
    m_display->hideAtBuild();
    m_bfAnsTime->setScale(0.6f);

    initNetwork();
    initPlayInfo();
    // A rejoined match already has its question in the game data, so it is shown at once. The flag
    // has to be tested here, since initSubInfo clears it.
    if (m_gameData->getIsRecon()) {
        initSubInfo();
        ReconLoadScore();
    } else {
        sendSubFirst();
    }

    listenEvent(GameEvents::kSendExpressionMsg, 1, [this](vd::EventCustom* event) {
        const int n = vd::Value(event->getUserData()).asInt();
        onSendExpression(n);
    });
    playMusic(kPlayMusic);
    return true;
}

// The socket client is reached through a global accessor and may call back after this layer is
// gone. A handler therefore holds only a weak handle: lock fails once the layer has been
// destroyed, and while it succeeds it keeps the layer alive until the call returns.
void GamePlayLayer::initNetwork() {
    auto weakSelf = weakHandle();
    SocketClient::construct()->setMessageHandler([weakSelf](const char* bytes, std::size_t length) {
        if (auto self = weakSelf.lock()) static_cast<GamePlayLayer*>(self.get())->onRecv(bytes, length);
    });
    SocketClient::construct()->setLostHandler([weakSelf] {
        if (auto self = weakSelf.lock()) static_cast<GamePlayLayer*>(self.get())->onMatchLost();
    });
}

// Reached from the socket's lost handler and from an "end" message, so it may be called twice. The
// first call sets the flag before the socket is destroyed, and later calls return at once. Once
// the result screen is open, a lost connection no longer matters here.
void GamePlayLayer::onMatchLost() {
    if (m_matchLost || m_resultOpened) return;
    m_matchLost = true;
    // Nothing more can come of this match: stop its clocks, say why, and go back.
    unscheduleAllCallbacks();
    SocketClient::construct()->destroy();
    alertMessage(StringFormat::getJsonString(kKeyMatchLost));
    // Scheduled after unscheduleAllCallbacks, which would otherwise cancel it too. The wait lets
    // the message stay up for its full duration before the scene changes.
    scheduleOnce([](float) { changeScene(GameMenuLayer::createScene()); }, toastDuration(), kLostKey);
}

void GamePlayLayer::sendDataToServer(const std::string& text) { MatchSender::sendDataToServer(text); }

void GamePlayLayer::initPlayInfo() {
    m_textUserNameSelf->setString(m_gameData->getUserName());
    // The frames are layout sprites, so the clipped avatars go just below them.
    AvatarImage::clipHead(m_root.get(), AvatarImage::cacheFile(AvatarImage::Folder::Head, AvatarImage::kSelfFileId),
                          m_headFrameSelf->getPosition(), m_headFrameSelf->getLocalZOrder() - 1);

    const vd::ValueMap other = m_gameData->getOtherInfo();
    m_otherId = field(other, "userid");
    m_otherNickname = field(other, "nickname");
    m_textUserNameOther->setString(m_otherNickname);
    AvatarImage::clipHead(m_root.get(), AvatarImage::cacheFile(AvatarImage::Folder::Head, m_otherId),
                          m_headFrameOther->getPosition(), m_headFrameOther->getLocalZOrder() - 1);

    m_answerTime = vd::Value(StringFormat::getJsonString(kKeyAnswerSubTime)).asInt();
    m_maxScore = vd::Value(m_gameData->getMaxScore()).asFloat();

    // Builds a fill that changes only in height, one layer above its background sprite and
    // starting empty. The raw pointer returned stays valid because m_root holds the bar as a
    // child.
    auto makeBar = [this](vd::Sprite* place, const char* name) {
        auto bar = vd::ProgressTimer::create(vd::Sprite::create(kProgressImage));
        bar->setType(vd::ProgressTimer::Type::Bar);
        bar->setBarChangeRate(vd::Vec2(0, 1));
        bar->setMidpoint(vd::Vec2(0, 0));
        bar->setPercentage(0);
        bar->setPosition(place->getPosition());
        bar->setName(name);
        m_root->addChild(bar, place->getLocalZOrder() + 1);
        return bar.get();
    };
    m_proScoreSelf = makeBar(m_progressBgSelf, "proScoreSelf");
    m_proScoreOther = makeBar(m_progressBgOther, "proScoreOther");
}

// The reply arrives in onNextPoetrys, which stores the record and starts the question through
// delayNext.
void GamePlayLayer::sendSubFirst() {
    sendDataToServer(MatchSender::nextpoetrys(m_gameData->getCurGameSubCount()));
}

// Starts the question after the one the counter stands on. With 5 questions, a counter of 3 leads
// to question 4, while a counter of 5 means the match is over and opens the result. On a rejoin
// the first pass uses the remaining time, then clears the rejoin flag so that later questions get
// the full time.
void GamePlayLayer::initSubInfo() {
    const int total = m_gameData->getSubjectCount();
    int count = m_gameData->getCurGameSubCount();
    if (count >= total) {
        unschedule(kTickKey);
        delayOver();
        return;
    }
    if (m_gameData->getIsRecon()) {
        const int left = m_gameData->getReconLeftTime();
        if (left < 0) {
            // The match server reports an expired question as finished, so the stored
            // counter already stands on it and the question after it is asked for. When
            // the expired one was the last, the counter has reached the total above.
            sendDataToServer(MatchSender::nextpoetrys(count + 1));
            m_gameData->setReconLeftTime(0);
            m_gameData->setIsRecon(false);
            return;
        }
        // With exactly 0 seconds left the question is still shown, but onChoice and onWordAnswer
        // refuse answers and the first tick ends it.
        m_secondsLeft = left;
        m_gameData->setReconLeftTime(0);
        m_gameData->setIsRecon(false);
    } else {
        m_secondsLeft = m_answerTime;
    }
    m_bfAnsTime->setString(std::to_string(m_secondsLeft));

    // Clears what belongs to the previous question. m_answerResults must return to 0, or the first
    // result of this question would count as the second and end it early.
    m_startMillis = 0;
    m_answerMillis = 0;
    m_elapsed = 0;
    m_answerResults = 0;
    m_selfAns.clear();
    m_otherAns.clear();
    m_display->hideChoiceWord();
    m_display->stopSequence();
    // A tick left over from the question before would eat into this one's time.
    unschedule(kTickKey);

    // The counter moves on before the record is checked, because the record for the new question
    // carries the new number as its sortid.
    ++count;
    m_gameData->setCurGameSubCount(count);

    const vd::ValueMap record = m_gameData->getSubInfo();
    // A record with another number starts nothing: no banner, no options and no clock.
    if (vd::Value(field(record, "sortid")).asInt() != count) return;

    const vd::ValueMap categories = m_gameData->getSubCat();
    // A category missing from the table leaves the text of the previous question in place.
    if (auto it = categories.find(field(record, "category")); it != categories.end()) {
        m_textCat->setString(it->second.asString());
    }
    m_textTitleNumber->setString(StringFormat::getJsonString(kKeyLabelPro5) +
                                 StringFormat::getJsonString(kKeySubNumberPrefix + std::to_string(count)) +
                                 StringFormat::getJsonString(kKeyLabelPro6));
    m_correctAns = field(record, "answer_yes");
    m_display->prepare(record);

    // Question 5 plays its own animation first and holds the banner and the options back for 1.5
    // s. Nothing is doubled on this side: the points come from the server's number in the answer
    // result.
    if (count == kDoubleQuestion) {
        aniDouble();
        scheduleOnce([this](float) { displayInfoForDouble(); }, kRevealSeconds, kDoubleKey);
    } else {
        showBanner();
        m_display->startSequence();
    }
}

void GamePlayLayer::delayNext() { initSubInfo(); }

// Shrinks the sprite from five times its size in 0.2 s and fades it out in 0.5 s, so it is gone
// after 0.7 s, before the question appears at 1.5 s. Opacity and scale are set again because an
// earlier run leaves them changed.
void GamePlayLayer::aniDouble() {
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    m_spDouble->stopAllActions();
    m_spDouble->setPosition(win.width / 2, win.height / 2);
    m_spDouble->setOpacity(255);
    m_spDouble->setScale(5.0f);
    m_spDouble->setVisible(true);
    m_spDouble->runAction(vd::Sequence::create(vd::ScaleTo::create(0.2f, 1.0f), vd::FadeOut::create(0.5f)));
}

void GamePlayLayer::displayInfoForDouble() {
    showBanner();
    m_display->startSequence();
}

void GamePlayLayer::showBanner() {
    for (vd::Node* node : {static_cast<vd::Node*>(m_textCat), static_cast<vd::Node*>(m_spCatBg),
                           static_cast<vd::Node*>(m_textTitleNumber)}) {
        // An animation still running from the question before would go on moving and fading the
        // banner, and a finished one has left it transparent.
        node->stopAllActions();
        node->setOpacity(255);
        node->setVisible(true);
    }
    alertCatNumber();
}

// Holds the banner for 1 s, then lifts and fades it in 0.5 s. The positions are set afresh because
// MoveBy is relative: without that, the banner would stand 36 higher by the fourth question, 12
// for each one before it. The texts lie one level above their background.
void GamePlayLayer::alertCatNumber() {
    const float x = vd::Director::getInstance()->getWinSize().width / 2;
    // The banner's height comes from the layout: low enough to clear the players' names.
    m_textCat->setPosition(x, m_bannerY);
    m_textCat->setLocalZOrder(800);
    m_spCatBg->setPosition(x, m_bannerY);
    m_spCatBg->setLocalZOrder(799);
    m_textTitleNumber->setPosition(x, m_numberY);
    m_textTitleNumber->setLocalZOrder(800);
    for (vd::Node* node : {static_cast<vd::Node*>(m_textCat), static_cast<vd::Node*>(m_spCatBg),
                           static_cast<vd::Node*>(m_textTitleNumber)}) {
        node->runAction(vd::Sequence::create(
            vd::DelayTime::create(1.0f),
            vd::Spawn::create(vd::MoveBy::create(0.5f, vd::Vec2(0, kBannerRise)), vd::FadeOut::create(0.5f))));
    }
}

// Called by the display once the options can be used, so the time spent revealing the question
// costs the player nothing. The start time for millisSinceStart is taken at the same moment as the
// countdown begins.
void GamePlayLayer::onAnswerable() {
    m_startMillis = StringFormat::getMilliSec();
    schedule([this](float dt) { gameTimeAnsUpdate(dt); }, 1.0f, kTickKey);
}

// Zero is shown for a full second before the question ends. With 10 seconds, ticks 1 to 10 count
// down to 0 and the eleventh ends the question; during that last second answers are already
// refused.
void GamePlayLayer::gameTimeAnsUpdate(float) {
    if (m_secondsLeft >= 1) {
        --m_secondsLeft;
        m_bfAnsTime->setString(std::to_string(m_secondsLeft));
        return;
    }
    m_display->setAllOptionsEnabled(false);
    unschedule(kTickKey);
    questionOver(true);
}

// Before the last question is reached, the answer is revealed only when the server's reply comes
// in, by onNextPoetrys. After the last one no reply is awaited, so the answer is revealed here and
// the result follows 1.5 s later. The toast is for a time-out only.
void GamePlayLayer::questionOver(bool toast) {
    const int count = m_gameData->getCurGameSubCount();
    if (count < m_gameData->getSubjectCount()) {
        if (toast) alertMessage(StringFormat::getJsonString(kKeyLabelPro9));
        sendDataToServer(MatchSender::nextpoetrys(count));
        return;
    }
    displayResult();
    scheduleOnce([this](float) { delayOver(); }, kRevealSeconds, kOverKey);
}

// Unsigned subtraction wraps by definition: a start of 4294967000 and an answer at 200 give 496
// ms. Subtracting signed values could overflow instead.
int32_t GamePlayLayer::millisSinceStart() const {
    // The millisecond clock keeps only its low 32 bits; the difference survives a wrap.
    return static_cast<int32_t>(static_cast<uint32_t>(m_answerMillis) - static_cast<uint32_t>(m_startMillis));
}

void GamePlayLayer::onChoiceBigClick(const std::string& letter) { onChoice(QuestionDisplay::ChoiceSize::Big, letter); }

void GamePlayLayer::onChoiceSmallClick(const std::string& letter) {
    onChoice(QuestionDisplay::ChoiceSize::Small, letter);
}

// Takes one letter as the answer, in either button size. The options are disabled first so that a
// second press cannot send another answer. The verdict is worked out here and sent along with the
// letter, its text and the time taken; the scores change only when the server's result comes back.
void GamePlayLayer::onChoice(QuestionDisplay::ChoiceSize size, const std::string& letter) {
    if (m_secondsLeft <= 0) return;
    m_display->setAllOptionsEnabled(false);
    m_selfAns = letter;
    m_answerMillis = StringFormat::getMilliSec();
    m_elapsed = static_cast<float>(millisSinceStart());
    // A Big choice measured at 0 ms or less is sent as 1000 ms; a Small one is sent as measured.
    if (size == QuestionDisplay::ChoiceSize::Big && m_elapsed <= 0) m_elapsed = 1000;

    const bool verdict = checkSelfAns(letter);
    if (verdict) reportTask(2);

    AnswerRequest request;
    request.answer = letter;
    request.correct = verdict;
    request.subjectCount = m_gameData->getCurGameSubCount();
    request.millis = static_cast<int64_t>(m_elapsed);
    request.answerText = m_display->optionText(letter);
    sendDataToServer(MatchSender::answerRequest(request));
}

// Judges the letter and also marks it on screen. It returns false without marking anything when
// the record belongs to another question or its poetype is neither 1 nor 3. An empty answer_yes
// never counts as correct.
bool GamePlayLayer::checkSelfAns(const std::string& letter) {
    const vd::ValueMap record = m_gameData->getSubInfo();
    if (vd::Value(field(record, "sortid")).asInt() != m_gameData->getCurGameSubCount()) return false;
    const std::string poetype = field(record, "poetype");
    if (poetype != "1" && poetype != "3") return false;
    const std::string answerYes = field(record, "answer_yes");
    const bool correct = !answerYes.empty() && answerYes == letter;
    m_display->markOwnChoice(letter, correct);
    return correct;
}

// The counterpart of onChoice for the word grid. The display has already judged the word, so there
// is nothing to mark here, and the word serves as both answer and answer text. Locking the display
// takes the place of disabling the options.
void GamePlayLayer::onWordAnswer(const std::string& answer, bool correct) {
    if (m_secondsLeft <= 0) return;
    m_selfAns = answer;
    m_answerMillis = StringFormat::getMilliSec();
    m_elapsed = static_cast<float>(millisSinceStart());
    if (correct) reportTask(2);

    AnswerRequest request;
    request.answer = answer;
    request.correct = correct;
    request.subjectCount = m_gameData->getCurGameSubCount();
    request.millis = static_cast<int64_t>(m_elapsed);
    request.answerText = answer;
    sendDataToServer(MatchSender::answerRequest(request));
    m_display->setLocked(true);
}

void GamePlayLayer::reportTask(int function) {
    auto task = TaskCommon::create();
    task->setTaskType(function);
    task->executeTask();
}

// Messages that cannot be read and types not listed here are dropped without notice.
void GamePlayLayer::onRecv(const char* bytes, std::size_t length) {
    MatchMessage message;
    if (!MatchMessageReader::read(bytes, length, message)) return;
    if (message.type == "answer_result") {
        onAnswerResult(message, false);
    } else if (message.type == "answer_result_self") {
        onAnswerResult(message, true);
    } else if (message.type == "nextpoetrys") {
        onNextPoetrys(message);
    } else if (message.type == "waymsg") {
        onWaymsg(message);
    } else if (message.type == "resulte") {
        onEndedEarly();
    } else if (message.type == "end") {
        onMatchLost();
    }
}

// The server ended the match before its last question (its room is gone; the result is
// stored): the result screen asks for that result as at the normal end.
void GamePlayLayer::onEndedEarly() {
    if (m_matchLost || m_resultOpened) return;
    // Also cancels a pending delayNext, which would otherwise start a question underneath the
    // result screen.
    unscheduleAllCallbacks();
    delayOver();
}

// Handles one player's result: self tells whose it is. The second result ends the question without
// waiting for the clock. The points are then shown whether or not the question has ended.
void GamePlayLayer::onAnswerResult(const MatchMessage& message, bool self) {
    // Stored first, because on the last question questionOver reveals both answers straight away.
    if (!self && message.otherans) m_otherAns = *message.otherans;
    ++m_answerResults;
    if (m_answerResults > 1) {
        unschedule(kTickKey);
        questionOver(false);
    }
    // A result without a number adds 0 points.
    m_lastGain = message.number ? vd::Value(*message.number).asFloat() : 0.0f;
    if (message.answerY && *message.answerY == "isok") {
        changeProgress(self ? 1 : 2);
        // This number is only displayed; the score grows by m_lastGain alone.
        if (message.skillnumber && !message.skillnumber->empty() && *message.skillnumber != "0") {
            showSkillNumber(*message.skillnumber, self);
        }
    } else if (self) {
        blinkSelfBg();
    } else {
        blinkOther();
    }
}

void GamePlayLayer::onNextPoetrys(const MatchMessage& message) {
    if (!message.poetrys) return;
    // Must come before the record is replaced, since the reveal reads the old question from the
    // game data. The new question starts 1.5 s later.
    displayResult();
    m_gameData->clearSubInfo();
    m_gameData->setSubInfo(message.poetrys->toValueMap());
    scheduleOnce([this](float) { delayNext(); }, kRevealSeconds, kNextKey);
}

void GamePlayLayer::displayResult() {
    const vd::ValueMap record = m_gameData->getSubInfo();
    if (vd::Value(field(record, "sortid")).asInt() != m_gameData->getCurGameSubCount()) return;
    m_display->displayResult(m_selfAns, m_otherAns);
}

float GamePlayLayer::percentOf(float score) const {
    // Without a usable maximum any score fills the bar; a target past the top could never
    // be reached and would keep the bar's timer running.
    if (m_maxScore <= 0) return 100.0f;
    // With a maximum of 1200, a score of 150 gives 12.5 percent, and 1300 is held at 100.
    const float percent = score / m_maxScore * 100.0f;
    return percent > 100.0f ? 100.0f : percent;
}

// Kind 1 is this player, anything else the opponent. The number changes at once, with fractions
// cut off, while a timer moves the bar up to it.
void GamePlayLayer::changeProgress(int kind) {
    if (kind == 1) {
        m_selfScore += m_lastGain;
        m_textScoreSelf->setString(std::to_string(static_cast<int>(m_selfScore)));
        schedule([this](float dt) { gameUpdateScoreSelf(dt); }, kScoreInterval, kScoreSelfKey);
    } else {
        m_otherScore += m_lastGain;
        m_textScoreOther->setString(std::to_string(static_cast<int>(m_otherScore)));
        schedule([this](float dt) { gameUpdateScoreOther(dt); }, kScoreInterval, kScoreOtherKey);
    }
}

// Moves the bar by 0.5 until it reaches or just passes the target: for 12.3 percent it goes from
// 12 to 12.5 and stops there. The target is worked out again on each call, so points gained on the
// way simply lengthen the climb.
void GamePlayLayer::gameUpdateScoreSelf(float) {
    const float p = m_proScoreSelf->getPercentage();
    if (p < percentOf(m_selfScore)) {
        m_proScoreSelf->setPercentage(p + kScoreStep);
    } else {
        unschedule(kScoreSelfKey);
    }
}

void GamePlayLayer::gameUpdateScoreOther(float) {
    const float p = m_proScoreOther->getPercentage();
    if (p < percentOf(m_otherScore)) {
        m_proScoreOther->setPercentage(p + kScoreStep);
    } else {
        unschedule(kScoreOtherKey);
    }
}

// Slides a label in from the player's own side, holds it for 1.5 s and removes it. In a window 640
// wide, a label 100 wide goes from -690 to 130 for this player and from 690 to 510 for the
// opponent.
void GamePlayLayer::showSkillNumber(const std::string& skillnumber, bool self) {
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    auto label = vd::Label::createWithTTF(m_textCat->getString() + "+" + skillnumber, "simhei.ttf", 28,
                                          vd::Size(), vd::TextHAlignment::Center);
    label->setTextColor(kSkillColor);
    label->setName(self ? "skillNumberSelf" : "skillNumberOther");
    const float w = label->getContentSize().width;
    std::shared_ptr<vd::MoveTo> move;
    if (self) {
        label->setPosition(-win.width - w / 2, 760);
        move = vd::MoveTo::create(0.3f, vd::Vec2(w + 30, 760));
    } else {
        label->setPosition(win.width + w / 2, 760);
        move = vd::MoveTo::create(0.5f, vd::Vec2(win.width - w - 30, 760));
    }
    m_root->addChild(label, kFloatZ);
    label->runAction(vd::Sequence::create(move, vd::DelayTime::create(1.5f), vd::RemoveSelf::create()));
}

void GamePlayLayer::blinkSelfBg() {
    auto flash = vd::Sprite::create(kWrongAnsImage);
    flash->setName("spWrongAnsBg");
    flash->setPosition(320, 568);
    m_root->addChild(flash);
    flash->runAction(vd::Sequence::create(vd::DelayTime::create(kBlinkSeconds), vd::RemoveSelf::create()));
}

void GamePlayLayer::blinkOther() {
    auto flash = vd::Sprite::create(kWrongProImage);
    flash->setName("spWrongProBg");
    flash->setPosition(m_progressBgOther->getPosition());
    // Two levels above the background puts the flash over the fill, which lies one level above it.
    m_root->addChild(flash, m_progressBgOther->getLocalZOrder() + 2);
    flash->runAction(vd::Sequence::create(vd::DelayTime::create(kBlinkSeconds), vd::RemoveSelf::create()));
    m_textScoreOther->setTextColor(vd::Color3B(255, 0, 0));
    scheduleOnce([this](float) { actTextOver(); }, kBlinkSeconds, kTextOverKey);
}

// Back to the layout's colour, which reads on the top bar.
void GamePlayLayer::actTextOver() { m_textScoreOther->setTextColor(m_scoreColour); }

// Sets the bars directly to the stored scores, without the climb that changeProgress starts. Later
// gains are added to these totals.
void GamePlayLayer::ReconLoadScore() {
    m_maxScore = vd::Value(m_gameData->getMaxScore()).asFloat();
    m_selfScore = static_cast<float>(m_gameData->getReconSelfScore());
    m_otherScore = static_cast<float>(m_gameData->getReconOtherScore());
    m_proScoreSelf->setPercentage(percentOf(m_selfScore));
    m_proScoreOther->setPercentage(percentOf(m_otherScore));
    m_textScoreSelf->setString(std::to_string(static_cast<int>(m_selfScore)));
    m_textScoreOther->setString(std::to_string(static_cast<int>(m_otherScore)));
}

void GamePlayLayer::delayOver() {
    // The time-out and the second answer result of the last question both end the match.
    if (m_resultOpened) return;
    auto result = GameResultLayer::create();
    if (!result) return;
    // Set only once the result screen exists. From then on onMatchLost, onEndedEarly and further
    // calls of this method do nothing.
    m_resultOpened = true;
    addPopup(result, kPopupZ);
    result->initNetwork();
}

void GamePlayLayer::onSelfHeadClick() {
    if (!m_expressionAllowed) {
        alertMessage(StringFormat::getJsonString(kKeyTip13));
        return;
    }
    auto picker = GameExpressionLayer::create();
    if (!picker) return;
    // Below the top bar, so that the names and scores stay in view while picking.
    picker->setPosition(m_headFrameSelf->getPositionX() + m_headFrameSelf->getContentSize().width / 2,
                        m_headFrameSelf->getPositionY() - kExpressionPickerDrop);
    picker->onLoadData();
    addChild(picker, kPopupZ);
}

// Called through the event listened for in init. The player's own face appears at once, without
// waiting for the server, and the picker stays blocked until expreUpdate lifts the pause.
void GamePlayLayer::onSendExpression(int expression) {
    if (!GameExpressionLayer::isExpression(expression)) return;
    wobbleExpression(expression, true);
    sendDataToServer(MatchSender::waymsg(expression));
    m_expressionAllowed = false;
    schedule([this](float dt) { expreUpdate(dt); }, 1.0f, kExpressionKey);
}

void GamePlayLayer::expreUpdate(float) {
    if (m_expressionAllowed) return;
    // Ticks 1 to 4 raise the count to 4 and the fifth ends the pause, so it lasts about 5 s. The
    // count returns to 0 for the next expression.
    if (m_expreCount + 1 > kExpressionCoolTicks) {
        m_expreCount = 0;
        m_expressionAllowed = true;
        unschedule(kExpressionKey);
        return;
    }
    ++m_expreCount;
}

void GamePlayLayer::onWaymsg(const MatchMessage& message) {
    if (!message.expression) return;
    const int n = vd::Value(*message.expression).asInt();
    if (!GameExpressionLayer::isExpression(n)) {
        std::fprintf(stderr, "waymsg with expression \"%s\" ignored\n", message.expression->c_str());
        return;
    }
    wobbleExpression(n, false);
}

void GamePlayLayer::wobbleExpression(int expression, bool self) {
    auto sprite = vd::Sprite::create(GameExpressionLayer::picture(expression));
    sprite->setName(self ? "spExpressionSelf" : "spExpressionOther");
    // Drawn at the size of the head frame's gap to the score, so it never hides the score.
    if (sprite->getContentSize().width > kWobbleFaceSize)
        sprite->setScale(kWobbleFaceSize / sprite->getContentSize().width);
    // The content size ignores scaling, so the scale is applied by hand. A picture 112 wide is
    // scaled by 0.5 and gives a half width of 28, which leaves a gap of 5 between the face and the
    // head frame.
    const float half = sprite->getContentSize().width * sprite->getScaleX() / 2;
    if (self) {
        sprite->setPosition(m_headFrameSelf->getPositionX() + m_headFrameSelf->getContentSize().width / 2 + 5 + half,
                            m_headFrameSelf->getPositionY());
    } else {
        sprite->setPosition(
            m_headFrameOther->getPositionX() - m_headFrameOther->getContentSize().width / 2 - 5 - half,
            m_headFrameOther->getPositionY());
    }
    m_root->addChild(sprite, kExpressionZ);
    // The turns add up to zero, so the face swings 30 degrees to either side and ends upright
    // after 1.2 s, when it removes itself.
    sprite->runAction(vd::Sequence::create(
        vd::RotateBy::create(0.2f, -30), vd::RotateBy::create(0.2f, 60), vd::RotateBy::create(0.2f, -60),
        vd::RotateBy::create(0.2f, 60), vd::RotateBy::create(0.2f, -60), vd::RotateBy::create(0.2f, 30),
        vd::RemoveSelf::create()));
}
