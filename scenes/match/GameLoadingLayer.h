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

/// Opens the match connection over the main menu: for a new match it connects (retrying
/// every 8 s) and then opens the matching screen as its child; for a rejoin it connects,
/// sends endwifi and resumes, shows the result of, or closes an unfinished match.
class GameLoadingLayer : public GameScreen {
public:
    static std::shared_ptr<GameLoadingLayer> create() { return vd::makeNode<GameLoadingLayer>(); }

    bool init() override;

    void setGameType(int type) { m_gameType = type; }
    int getGameType() const { return m_gameType; }

    /// New match.
    void onSend();
    /// Rejoin: asks the match server for an unfinished match.
    void onSendRecon();

    void initNetwork();
    void initNetworkRecon();
    void delayConnectedOver();
    void delayUnConnectedOver();
    void delayUnConnectedOverRecon();
    /// endwifi.
    void sendData();
    void sendDataToServer(const std::string& text);
    void onRecv(const MatchMessage& message);
    /// Stores a resumed match; `side` is the opponent's letter.
    void saveGameDataPOE(const MatchMessage& message, const std::string& side);
    /// "endwifi_fly": stores the resumed fly-flower match and opens its play screen.
    void resumeFly(const MatchMessage& message);

private:
    bool connect();
    void showConnectFailed();
    void openPlayScreen();
    void openResultScreen();

    vd::Text* m_textNet = nullptr;
    vd::Sprite* m_bg1 = nullptr;
    vd::Button* m_btnConnect = nullptr;
    vd::Button* m_btnCancel = nullptr;
    int m_gameType = 0;
    SocketClient* m_socket = nullptr;
};
