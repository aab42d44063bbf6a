#pragma once

#include <memory>

#include "app/GameScreen.h"

/// The hub of the question library: submit a question, follow one's own submissions,
/// review other players' questions, or practise.
class GameSubLibLayer : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameSubLibLayer>(); }

    bool init() override;
};
