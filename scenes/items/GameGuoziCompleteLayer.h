#pragma once

#include <memory>

#include "app/GameScreen.h"

namespace vd {
class Sprite;
class Text;
}  // namespace vd

/// Shown for a skill past the top level: its picture, name and percentage.
class GameGuoziCompleteLayer : public GameScreen {
public:
    static std::shared_ptr<GameGuoziCompleteLayer> create() {
        return vd::makeNode<GameGuoziCompleteLayer>();
    }

    bool init() override;

    virtual void setCat(int category) { m_cat = category; }
    virtual int getCat() const { return m_cat; }

    void onSend();
    void onCloseClick();
    void onConfirmClick();

private:
    int m_cat = 0;
    vd::Text* m_text1 = nullptr;
    vd::Text* m_text2 = nullptr;
    vd::Sprite* m_sp1 = nullptr;
};
