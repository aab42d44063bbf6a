#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "net/BackendRequest.h"

/// The rating of the question just reviewed: good, bad or "does not exist". Every press
/// sends a rating; the first answer thanks the player and leads on to the next question.
class GameCommentSubLayer : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameCommentSubLayer>(); }

    bool init() override;

    void onBadClick() { sendHttp("bad"); }
    void onNoExistClick() { sendHttp("noexist"); }
    void onGoodClick() { sendHttp("good"); }
    void sendHttp(const std::string& topicType);
    void onHttpRequestCompleted(const BackendReply& reply);

private:
    bool m_movingOn = false;
};
