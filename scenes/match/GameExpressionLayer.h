#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"

/// The expression picker over the play screen: fifteen pictures in five columns. Picking
/// one tells the play screen through "SendExpressionMsg"; a tap anywhere else closes the
/// picker. It dims the whole window under it, wherever it is placed: while it is open the
/// screen below takes no touches. Main thread only.
class GameExpressionLayer : public GameScreen {
public:
    static constexpr int kExpressionCount = 15;

    static std::shared_ptr<GameExpressionLayer> create() { return vd::makeNode<GameExpressionLayer>(); }

    /// True for the expression numbers that have a picture (1 to 15).
    static bool isExpression(int n) { return n >= 1 && n <= kExpressionCount; }
    static std::string picture(int n);

    bool init() override;
    void onEnter() override;
    /// Adds the buttons and pictures of the fifteen expressions.
    void onLoadData();
    void onExpressionClick(int n);

private:
    vd::Node* m_spRef = nullptr;
    vd::Node* m_imgShade = nullptr;
};
