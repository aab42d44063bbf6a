#pragma once

#include <memory>

#include "app/GameScreen.h"

/// The modal "no network" alert; its button returns to a new login screen.
class GameNetAlertLayer : public GameScreen {
public:
    static std::shared_ptr<GameNetAlertLayer> create() { return vd::makeNode<GameNetAlertLayer>(); }

    bool init() override;
    void setNetSceneFlag(int flag) { m_netSceneFlag = flag; }
    int getNetSceneFlag() const { return m_netSceneFlag; }
    void onConfirmClick();

private:
    int m_netSceneFlag = 0;
};
