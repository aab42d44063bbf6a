/*
 * Sends the player's rating of the question just reviewed and returns to the review screen for
 * another one. The category, the title and the question's id come from the game data, where the
 * review screen put them, so that screen has to run first. The three rating buttons share one
 * request and differ only in the topic type. The first usable reply starts a short delay and then
 * the scene change.
 */
#include "scenes/library/GameCommentSubLayer.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/base/CompositeActions.h"
#include "engine/base/InstantActions.h"
#include "engine/base/IntervalActions.h"
#include "engine/ui/Text.h"
#include "scenes/library/GameAddSub1Layer.h"
#include "scenes/library/GameCheckSubLayer.h"
#include "scenes/library/GameSubLibLayer.h"

namespace {
// How long the thanks for a rating stay before the next question.
constexpr float kThanksSeconds = 1.0f;
}  // namespace

bool GameCommentSubLayer::init() {
    if (!initScreen("GameCommentSubLayer")) return false;
    const vd::ValueMap categories = m_gameData->getSubCat();
    auto name = categories.find(m_gameData->getLibSubCat());
    // The stored category is looked up for its display name; one that the map does not hold shows
    // as blank.
    bindWidget<vd::Text>("TextCat")->setString(name == categories.end() ? "" : name->second.asString());
    bindWidget<vd::Text>("TextTitle")->setString(m_gameData->getLibSubCcontent());

    bindButton(bindWidget<vd::Button>("btnBack"), Press::Scaled,
               [] { changeScene(GameSubLibLayer::createScene()); });
    bindButton(bindWidget<vd::Button>("btnBad"), Press::Scaled, [this] { onBadClick(); });
    bindButton(bindWidget<vd::Button>("btnNoExist"), Press::Scaled, [this] { onNoExistClick(); });
    bindButton(bindWidget<vd::Button>("btnGood"), Press::Scaled, [this] { onGoodClick(); });
    bindButton(bindWidget<vd::Button>("btnAddSub"), Press::Ended,
               [] { changeScene(GameAddSub1Layer::createScene()); });
    return true;
}

void GameCommentSubLayer::sendHttp(const std::string& topicType) {
    // The buttons stay enabled while the request runs, so several ratings can be under way at
    // once; the completion handler copes with more than one reply.
    BackendRequest("updatepoetry", kKeyServerUrlSub)
        .add("topictype", topicType)
        .add("poetryid", m_gameData->getLibPoeId())
        .add("userid", m_gameData->getUserID())
        .send(owner(), [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

void GameCommentSubLayer::onHttpRequestCompleted(const BackendReply& reply) {
    // Any answer moves on to the next question, after a word of thanks the player can read.
    if (!reply.ok() || !reply.json.HasMember("state")) return;
    // A second reply can arrive during the delay. Without this flag it would show the thanks again
    // and schedule another scene change.
    if (m_movingOn) return;
    m_movingOn = true;
    alertMessage(StringFormat::getJsonString(kKeyRateThanks));
    // The delay starts with the reply, not with the press, so the message stays up for its full
    // time even on a slow connection.
    runAction(vd::Sequence::create(vd::DelayTime::create(kThanksSeconds),
                                   vd::CallFunc::create(weakHandle(), [] {
                                       changeScene(GameCheckSubLayer::createScene());
                                   })));
}
