#include "scenes/library/GameCommentSubLayer.h"

#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "engine/ui/Text.h"
#include "scenes/library/GameAddSub1Layer.h"
#include "scenes/library/GameCheckSubLayer.h"
#include "scenes/library/GameSubLibLayer.h"

bool GameCommentSubLayer::init() {
    if (!initScreen("GameCommentSubLayer")) return false;
    const vd::ValueMap categories = m_gameData->getSubCat();
    auto name = categories.find(m_gameData->getLibSubCat());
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
    BackendRequest("updatepoetry", kKeyServerUrlSub)
        .add("topictype", topicType)
        .add("poetryid", m_gameData->getLibPoeId())
        .add("userid", m_gameData->getUserID())
        .send(owner(), [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

void GameCommentSubLayer::onHttpRequestCompleted(const BackendReply& reply) {
    // The verdict's outcome is not shown: any answer moves on to the next question.
    if (!reply.ok() || !reply.json.HasMember("state")) return;
    changeScene(GameCheckSubLayer::createScene());
}
