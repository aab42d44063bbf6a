#pragma once

#include <memory>

#include "app/GameScreen.h"

/// The main menu, the hub every other screen returns to.
class GameMenuLayer : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameMenuLayer>(); }
    bool init() override;
};
