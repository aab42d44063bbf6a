#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"

namespace vd {
class ImageView;
}  // namespace vd

/// The nine training levels as a 3 x 3 grid: open levels can be practised, the next one
/// unlocked for coins, the rest are locked.
class GameTrain1Layer : public GameScreen {
public:
    /// What a level button does when tapped.
    enum class DanState { Open = 1, Next = 2, Locked = 3 };

    static std::shared_ptr<vd::Scene> createScene() { return makeScene<GameTrain1Layer>(); }

    bool init() override;

    void loadData();
    /// Rebuilds the grid after an unlock.
    void resetData();
    /// The coins to unlock `level` ("2" to "9"); 0 for any other level.
    static int calUnlockMoney(const std::string& level);
    void onDanClick(vd::Node* sender, vd::Widget::TouchEventType type, const std::string& level,
                    DanState state);
    void onBackClick();

protected:
    float toastY() const override { return 580.0f; }
    float toastDuration() const override { return 2.0f; }

private:
    vd::ImageView* m_imageRef = nullptr;
};
