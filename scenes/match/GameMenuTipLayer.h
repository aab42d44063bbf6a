#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"

namespace vd {
class Text;
}

/// The small tip over a status icon of the main menu. Modal: any touch that ends removes it.
class GameMenuTipLayer : public GameScreen {
public:
    static std::shared_ptr<GameMenuTipLayer> create() { return vd::makeNode<GameMenuTipLayer>(); }

    bool init() override;
    void setStrText(const std::string& text) { m_strText = text; }
    const std::string& getStrText() const { return m_strText; }
    /// Shows the text given by setStrText.
    void onSend();

private:
    vd::Text* m_text1 = nullptr;
    std::string m_strText;
};
