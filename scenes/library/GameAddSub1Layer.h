#pragma once

#include <memory>

#include "app/GameScreen.h"

/// First step of a submission: the player picks one of the four categories.
class GameAddSub1Layer : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameAddSub1Layer>(); }

    bool init() override;
    /// Stores the category ("1" to "4") and opens the form.
    void onCatClick(int category);
};
