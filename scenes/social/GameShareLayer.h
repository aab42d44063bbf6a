#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"

struct BackendReply;

/// The share pop-up of the match result (friend or friends' circle through the host),
/// and the handler of the host's share report, which claims the once-a-day coin reward.
class GameShareLayer : public GameScreen {
public:
    static std::shared_ptr<GameShareLayer> create() { return vd::makeNode<GameShareLayer>(); }

    /// The host's share report ("1" = shared). Runs on a handler object of its own that is
    /// never shown and lives until the reward reply has been handled. Main thread.
    static void onShareResponse(const std::string& result);

    bool init() override;

    void onShareFriendClick();
    void onShareCircleClick();
    void onCloseClick();
    /// Sends the reward request for a share report; see onShareResponse.
    void shareResult(const std::string& result);
    void onHttpRequestCompleted(const BackendReply& reply);

    /// Toasts here remove themselves when their animation ends.
    void alertMessage(const std::string& text) override;

    bool getRewardFlag() const { return m_rewardFlag; }

private:
    bool m_rewardFlag = false;
    bool m_askedReward = false;
};
