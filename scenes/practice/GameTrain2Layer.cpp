/*
 * Fetches a page of questions, walks through it one at a time and moves on by timer after an
 * answer. saveSubMap stores the page in GameData and initSubInfo takes the next record from there
 * and hands it to the QuestionDisplay. Answers come back along two paths, the choice buttons and
 * the display's word hook: a wrong one starts the timer at once, a correct one is first sent to
 * the backend and starts it when the reply confirms. Each path ends in initSubInfo, which locks
 * the old question and raises m_question so that late replies are ignored.
 */
#include "scenes/practice/GameTrain2Layer.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/InstantActions.h"
#include "engine/base/IntervalActions.h"
#include "engine/base/Touch.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "net/SubjectRecord.h"
#include "scenes/practice/GameTrain1Layer.h"

namespace {

const char* const kLetters[] = {"A", "B", "C", "D"};
constexpr const char* kBigOk = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigOk.png";
constexpr const char* kSmallOk = "Images/GamePlay/GamePlayChoice/GamePlayChoiceSmallOk.png";
constexpr const char* kWrongFlash = "Images/GamePlay/GamePlayWrongAnsBg.png";
// Serves both as the count asked from the backend and as the limit in initSubInfo, so the two have
// to change together.
constexpr int kPageSize = 10;
// Marks the delayed step to the next question, so that initSubInfo can find and stop it.
constexpr int kAdvanceTag = 52;
constexpr int kFlashZ = 700;
constexpr float kFlashSeconds = 0.2f;
constexpr float kChoiceDelay = 1.5f;
constexpr float kWordDelay = 2.5f;

}  // namespace

GameTrain2Layer::~GameTrain2Layer() = default;

bool GameTrain2Layer::init() {
    if (!initScreen("GameTrain2Layer")) return false;
    QuestionDisplay::Hooks hooks;
    // Next stays refused until the display reports the question as answerable.
    hooks.onAnswerable = [this] { m_answerable = true; };
    hooks.onWordAnswer = [this](const std::string&, bool correct) { onWordAnswer(correct); };
    m_display = std::make_unique<QuestionDisplay>(this, m_root.get(), QuestionDisplay::Mode::Practice,
                                                  std::move(hooks));

    auto listener = vd::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    auto weakSelf = weakHandle();
    // The callback holds a plain `this`, so the weak handle is checked first; once the layer is
    // gone the touch is just claimed.
    listener->onTouchBegan = [weakSelf, this](vd::Touch* touch, vd::Event*) {
        return weakSelf.expired() ? true : onTouchBegan(touch);
    };
    vd::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);

    m_textCat = bindWidget<vd::Text>("TextCat");
    m_btnBack = bindWidget<vd::Button>("btnBack");
    m_btnNext = bindWidget<vd::Button>("btnNext");
    for (const char* letter : kLetters) {
        const std::string l = letter;
        bindButton(bindWidget<vd::Button>("btnChoiceBig" + l), Press::Ended, [this, l] { onChoiceBigClick(l); });
        bindButton(bindWidget<vd::Button>("btnChoiceSmall" + l), Press::Ended,
                   [this, l] { onChoiceSmallClick(l); });
    }
    m_display->hideAtBuild();
    bindButton(m_btnBack, Press::Scaled, [this] { onBackClick(); });
    bindButton(m_btnNext, Press::Ended, [this] { onNextClick(); });
    // Comes last, since the reply ends in initSubInfo, which uses the display and the category
    // text set up above.
    sendGetSub();
    return true;
}

void GameTrain2Layer::sendGetSub() {
    BackendRequest("getpractice", kKeyServerUrlSub)
        .add("pagecount", kPageSize)
        .add("dan", m_gameData->getTrainDan())
        .send(owner(), [this](const BackendReply& reply) { onGetSubHttpRequestCompleted(reply); });
}

// A failed request changes nothing: the options stay locked and no question replaces the current
// one.
void GameTrain2Layer::onGetSubHttpRequestCompleted(const BackendReply& reply) {
    if (!reply.ok()) return;
    saveSubMap(reply.json);
}

void GameTrain2Layer::saveSubMap(const rapidjson::Value& document) {
    // FindMember may be called only on a JSON object, so other replies are dropped before the old
    // page is cleared.
    if (!document.IsObject()) return;
    auto list = document.FindMember("list");
    if (list == document.MemberEnd() || !list->value.IsArray()) return;
    m_gameData->clearSubListInfo();
    vd::ValueVector records;
    for (const auto& element : list->value.GetArray()) {
        SubjectRecord record;
        // Records that cannot be read are left out, so ten received elements with one unreadable
        // give a page of nine.
        if (SubjectRecord::read(element, record)) records.push_back(vd::Value(record.toValueMap()));
    }
    m_gameData->setSubListInfo(records);
    // The counter holds the number of the question on screen, counted from 1; 0 makes initSubInfo
    // start with the first record.
    m_gameData->setTrainCurSubCount(0);
    initSubInfo();
}

void GameTrain2Layer::initSubInfo() {
    // Goes up on each call, also when a page is requested instead of a question shown. After ten
    // questions of a first page it is 10, the page request makes it 11, and the first question of
    // the new page is 12.
    ++m_question;
    // Next can be tapped while the delay after a word answer still runs; without this stop the old
    // timer would skip the new question.
    stopActionByTag(kAdvanceTag);
    m_chosen.clear();
    m_answerable = false;
    m_gameData->clearTrainCurSubInfo();
    // The question left behind takes no answer, even while no next one is on screen yet.
    m_display->setAllOptionsEnabled(false);
    m_display->setLocked(true);

    // n is the 1-based number of the question to show and its record sits at n - 1. After the
    // tenth question the stored 10 gives n = 11, which is past the page, so a new one is fetched
    // and saveSubMap sets the counter back to 0.
    const int n = m_gameData->getTrainCurSubCount() + 1;
    m_gameData->setTrainCurSubCount(n);
    if (n > kPageSize) {
        sendGetSub();
        return;
    }
    const vd::ValueVector page = m_gameData->getSubListInfo();
    // A short page ends here: the screen waits until the player goes back.
    if (page.size() < static_cast<size_t>(n)) return;
    const vd::ValueMap record = page[static_cast<size_t>(n) - 1].asValueMap();
    m_gameData->setTrainCurSubInfo(record);

    const vd::ValueMap categories = m_gameData->getSubCat();
    auto category = record.find("category");
    // A record without a category, or with one the table does not know, gets an empty heading
    // rather than stopping the question.
    auto name = category == record.end() ? categories.end() : categories.find(category->second.asString());
    m_textCat->setString(name == categories.end() ? "" : name->second.asString());
    m_textCat->setVisible(true);

    m_display->prepare(record);
    m_display->startSequence();
}

void GameTrain2Layer::onChoiceBigClick(const std::string& letter) { onChoice(QuestionDisplay::ChoiceSize::Big, letter); }

void GameTrain2Layer::onChoiceSmallClick(const std::string& letter) {
    onChoice(QuestionDisplay::ChoiceSize::Small, letter);
}

// Shared path of the big and small buttons. The tapped size is disabled first, so a second tap
// cannot answer again, and Next is refused until the following question becomes answerable.
void GameTrain2Layer::onChoice(QuestionDisplay::ChoiceSize size, const std::string& letter) {
    m_display->setOptionsEnabled(size, false);
    m_answerable = false;
    m_chosen = letter;
    if (checkSelfAns(letter)) {
        sendAns();
        return;
    }
    blinkSelfBg();
    advanceAfter(kChoiceDelay);
}

// Handles the two button types only, "1" with big and "3" with small buttons; other types, or a
// question without a correct answer, count as wrong and mark nothing.
bool GameTrain2Layer::checkSelfAns(const std::string& letter) {
    const std::string& answerYes = m_display->correctAnswer();
    const std::string& type = m_display->poetype();
    if (answerYes.empty()) return false;
    if (type != "1" && type != "3") return false;
    const bool right = letter == answerYes;
    m_display->markOwnChoice(letter, right);
    // A wrong answer also shows the right one.
    const bool big = type == "1";
    if (vd::Button* rightButton = m_display->choiceButton(
            big ? QuestionDisplay::ChoiceSize::Big : QuestionDisplay::ChoiceSize::Small, answerYes)) {
        const char* ok = big ? kBigOk : kSmallOk;
        rightButton->loadTextures(ok, ok, ok);
    }
    return right;
}

bool GameTrain2Layer::onTouchBegan(vd::Touch* touch) {
    if (touch) m_display->handleTouch(touch->getLocation());
    return true;
}

void GameTrain2Layer::onWordAnswer(bool correct) {
    // No answer time in practice: the grid locks at once.
    m_display->setLocked(true);
    if (correct) {
        sendAns();
        return;
    }
    blinkSelfBg();
    advanceAfter(kWordDelay);
}

void GameTrain2Layer::blinkSelfBg() {
    auto flash = vd::Sprite::create(kWrongFlash);
    flash->setName("spWrongAnsBg");
    flash->setPosition(320, 568);
    m_root->addChild(flash, kFlashZ);
    // The picture removes itself after 0.2 seconds, so no pointer to it has to be kept.
    flash->runAction(vd::Sequence::create(vd::DelayTime::create(kFlashSeconds), vd::RemoveSelf::create()));
}

void GameTrain2Layer::sendAns() {
    // The number is copied now, so the reply can be matched with the question it was sent for.
    const int question = m_question;
    BackendRequest("addanswer", kKeyServerUrlSub)
        .add("userid", m_gameData->getUserID())
        .send(owner(), [this, question](const BackendReply& reply) { onAnsHttpRequestCompleted(reply, question); });
}

void GameTrain2Layer::onAnsHttpRequestCompleted(const BackendReply& reply, int question) {
    // A reply for question 4 that arrives when m_question is already 5 is dropped; otherwise it
    // would cut question 5 short.
    if (!reply.ok() || question != m_question) return;
    auto state = reply.json.FindMember("state");
    if (state == reply.json.MemberEnd() || !state->value.IsBool() || !state->value.GetBool()) return;
    // A word question ("2") stays for 2.5 seconds, a choice question for 1.5, the same times as
    // after a wrong answer.
    advanceAfter(m_display->poetype() == "2" ? kWordDelay : kChoiceDelay);
}

void GameTrain2Layer::advanceAfter(float seconds) {
    auto next = vd::Sequence::create(vd::DelayTime::create(seconds),
                                     vd::CallFunc::create(weakHandle(), [this] { loadSubDelay(); }));
    next->setTag(kAdvanceTag);
    runAction(next);
}

void GameTrain2Layer::onNextClick() {
    if (!m_answerable) {
        alertMessage(StringFormat::getJsonString(kKeyTip13));
        return;
    }
    // Skips the question without reporting an answer.
    initSubInfo();
}

void GameTrain2Layer::onBackClick() { changeScene(GameTrain1Layer::createScene()); }
