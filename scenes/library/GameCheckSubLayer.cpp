/*
 * Fetches one question, fills the screen from the reply and marks the player's answer before
 * moving on to the rating. The request leaves at the end of init, and its reply writes the
 * category, the title and the question's id into the game data, from which the rating screen takes
 * them. The correct letter stays in this layer, where a tap is compared with it. After a tap the
 * screen is locked except for the back button, and a delayed action changes the scene.
 */
#include "scenes/library/GameCheckSubLayer.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/InstantActions.h"
#include "engine/base/IntervalActions.h"
#include "engine/ui/Text.h"
#include "scenes/library/GameAddSub1Layer.h"
#include "scenes/library/GameCommentSubLayer.h"
#include "scenes/library/GameSubLibLayer.h"

namespace {

// Each letter serves as the suffix of the widget names, as the reply's key for the answer text and
// as the value compared with the correct answer. Its index is the slot in both answer arrays.
const char* const kLetters[] = {"A", "B", "C", "D"};
constexpr const char* kOkImage = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigOk.png";
constexpr const char* kErrorImage = "Images/GamePlay/GamePlayChoice/GamePlayChoiceBigError.png";
constexpr float kRatingDelay = 2.0f;

// Returns null for a missing member or one that is not a string, so callers can skip it. The
// pointer refers into the parsed reply and must not be kept after it. The caller makes sure that
// the value is an object, as FindMember requires.
const rapidjson::Value* textMember(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return nullptr;
    return &it->value;
}

}  // namespace

bool GameCheckSubLayer::init() {
    if (!initScreen("GameCheckSubLayer")) return false;
    m_textCat = bindWidget<vd::Text>("TextCat");
    m_textTitle = bindWidget<vd::Text>("TextTitle");
    m_btnBack = bindWidget<vd::Button>("btnBack");
    m_btnNext = bindWidget<vd::Button>("btnNext");
    m_btnAddSub = bindWidget<vd::Button>("btnAddSub");
    for (int i = 0; i < 4; ++i) {
        const std::string letter = kLetters[i];
        m_textAnswers[i] = bindWidget<vd::Text>("Text" + letter);
        m_btnAnswers[i] = bindWidget<vd::Button>("btn" + letter);
        bindButton(m_btnAnswers[i], Press::Ended, [this, letter] { onAnsClick(letter); });
    }
    bindButton(m_btnBack, Press::Scaled, [] { changeScene(GameSubLibLayer::createScene()); });
    bindButton(m_btnNext, Press::Ended, [] { changeScene(GameCheckSubLayer::createScene()); });
    bindButton(m_btnAddSub, Press::Ended, [] { changeScene(GameAddSub1Layer::createScene()); });
    // Comes last, because the reply writes to the widgets bound above.
    sendHttp();
    return true;
}

void GameCheckSubLayer::sendHttp() {
    BackendRequest("getpoetry", kKeyServerUrlSub)
        .add("userid", m_gameData->getUserID())
        .send(owner(), [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

void GameCheckSubLayer::onHttpRequestCompleted(const BackendReply& reply) {
    if (!reply.ok()) return;
    auto topic = reply.json.FindMember("topicpoe");
    // A missing topic and one that is not an object, such as null, both mean that there is no
    // question to show.
    if (topic == reply.json.MemberEnd() || !topic->value.IsObject()) {
        showNothingToReview();
        return;
    }
    const rapidjson::Value& poe = topic->value;
    if (const auto* category = textMember(poe, "category")) {
        // The raw category is stored for the rating screen, while this screen shows the name found
        // for it, or nothing if the map has no such category.
        m_gameData->setLibSubCat(category->GetString());
        const vd::ValueMap categories = m_gameData->getSubCat();
        auto name = categories.find(category->GetString());
        m_textCat->setString(name == categories.end() ? "" : name->second.asString());
    }
    if (const auto* title = textMember(poe, "title")) {
        m_gameData->setLibSubCcontent(title->GetString());
        m_textTitle->setString(title->GetString());
    }
    if (const auto* answer = textMember(poe, "answer_yes")) m_answerYes = answer->GetString();
    // Texts are taken one by one, so a missing answer leaves its widget unchanged and does not
    // stop the others.
    for (int i = 0; i < 4; ++i) {
        if (const auto* text = textMember(poe, kLetters[i])) m_textAnswers[i]->setString(text->GetString());
    }
    // The rating request reads this id to tell the server which question is being rated.
    if (const auto* id = textMember(poe, "poetryid")) m_gameData->setLibPoeId(id->GetString());
}

void GameCheckSubLayer::showNothingToReview() {
    // Four blank answers to tap would rate a question nobody asked.
    for (int i = 0; i < 4; ++i) {
        m_btnAnswers[i]->setVisible(false);
        m_textAnswers[i]->setVisible(false);
    }
    m_textCat->setString("");
    m_textTitle->setString(StringFormat::getJsonString(kKeyEmptyReview));
}

// Gives null for anything but the four letters, including the empty string that m_answerYes holds
// until a reply sets it.
vd::Button* GameCheckSubLayer::answerButton(const std::string& letter) const {
    for (int i = 0; i < 4; ++i) {
        if (letter == kLetters[i]) return m_btnAnswers[i];
    }
    return nullptr;
}

void GameCheckSubLayer::onAnsClick(const std::string& letter) {
    vd::Button* chosen = answerButton(letter);
    if (!chosen) return;
    if (letter != m_answerYes) {
        // All three button states get the same picture, so the mark stays the same when the
        // buttons are disabled below. If the player taps B and the answer is C, B gets the error
        // picture and C the right one.
        chosen->loadTextures(kErrorImage, kErrorImage, kErrorImage);
        // Without a question every answer is wrong and none is marked right.
        if (vd::Button* right = answerButton(m_answerYes)) right->loadTextures(kOkImage, kOkImage, kOkImage);
    } else {
        chosen->loadTextures(kOkImage, kOkImage, kOkImage);
    }
    // A second tap would start a second delayed scene change, and the other two buttons would
    // compete with the one already scheduled.
    for (auto* button : m_btnAnswers) button->setEnabled(false);
    m_btnNext->setEnabled(false);
    m_btnAddSub->setEnabled(false);
    // The pause gives the player time to see which answer was right.
    runAction(vd::Sequence::create(vd::DelayTime::create(kRatingDelay),
                                   vd::CallFunc::create(weakHandle(), [] {
                                       changeScene(GameCommentSubLayer::createScene());
                                   })));
}
