#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"

struct MatchMessage;
class SocketClient;

namespace vd {
class Button;
class Sprite;
class Text;
}  // namespace vd

/// The matchmaking screen: announces the player to the match server, animates the search,
/// lets the player leave the room while searching, and once paired shows the opponent,
/// stores the match and counts down 3-2-1, then opens the play screen of the game.
class GameMatchLayer : public GameScreen {
public:
    static std::shared_ptr<GameMatchLayer> create() { return vd::makeNode<GameMatchLayer>(); }

    bool init() override;

    void setGameType(int type) { m_gameType = type; }
    int getGameType() const { return m_gameType; }

    /// Starts the screen: cost, connection handler, join request, animations.
    void onSend();
    void costMoney();
    void initNetwork();
    /// join_request or join_request_fly.
    void sendData();
    void sendDataToServer(const std::string& text);
    void onRecv(const MatchMessage& message);
    void onCloseClick();
    void matchSuccess();
    void gameTimeUpdate(float dt);
    /// Store what "join"/"join_B" carry; `side` is the opponent's letter.
    void saveGameDataSC(const MatchMessage& message, const std::string& side);
    void saveGameDataFHL(const MatchMessage& message, const std::string& side);

    void aniHead();
    void actionMiddleOverCall();
    void actionLROverCall();
    void aniVs(const vd::Vec2& position);
    void ani321(const std::shared_ptr<vd::Sprite>& sprite, int n);

    void loadHeadSelfImg();
    void loadHeadOtherImg();
    void clipHeadOther();

    int getSearchSeconds() const { return m_searchSeconds; }
    int getCountdown() const { return m_countdown; }
    bool isMatched() const { return m_matched; }

    /// The entry cost of a quiz match for the player's dan; 0 without a dan-money record.
    static int entryCost();

private:
    void openPlayScreen();

    vd::Button* m_btnClose = nullptr;
    vd::Text* m_textCost = nullptr;
    vd::Sprite* m_spHeadImgSelf = nullptr;
    vd::Text* m_textSelfUserName = nullptr;
    vd::Text* m_textLVTSelf = nullptr;
    vd::Text* m_textSelfLevel = nullptr;
    vd::Text* m_textSelfDan = nullptr;
    vd::Sprite* m_spSelfDan = nullptr;
    vd::Sprite* m_spHeadImgOther = nullptr;
    vd::Text* m_textOtherUserName = nullptr;
    vd::Text* m_textLVTOther = nullptr;
    vd::Text* m_textOtherLevel = nullptr;
    vd::Text* m_textOtherDan = nullptr;
    vd::Sprite* m_spOtherDan = nullptr;
    vd::Text* m_textMatchTime = nullptr;
    vd::Sprite* m_spGameMatchSuccess = nullptr;
    vd::Sprite* m_bgLeft = nullptr;
    vd::Sprite* m_bgRight = nullptr;
    vd::Sprite* m_spGameMatchTime = nullptr;
    vd::Sprite* m_spGameMatchFinding = nullptr;
    vd::Text* m_textMatching = nullptr;
    std::shared_ptr<vd::Sprite> m_vsAnimation;

    int m_gameType = 0;
    int m_searchSeconds = 1;
    int m_countdown = 3;
    bool m_matched = false;
    SocketClient* m_socket = nullptr;
};
