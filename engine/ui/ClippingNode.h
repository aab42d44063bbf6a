#pragma once

#include <memory>

#include "engine/ui/Widget.h"

namespace vd {

/// Shows its children only where the stencil node draws (or, inverted, where it does not).
/// With a sprite stencil, pixels with alpha at or below the threshold do not count. The
/// stencil is held, not a child; it shares this node's space. Main thread.
class ClippingNode : public Widget {
public:
    static std::shared_ptr<ClippingNode> create(std::shared_ptr<Node> stencil = nullptr);
    bool init() override;

    void setStencil(std::shared_ptr<Node> stencil) {
        m_stencil = std::move(stencil);
        drawingChanged();
    }
    Node* getStencil() const { return m_stencil.get(); }
    /// 1 (the default) means the whole stencil shape counts.
    void setAlphaThreshold(float threshold) {
        m_alphaThreshold = threshold;
        drawingChanged();
    }
    float getAlphaThreshold() const { return m_alphaThreshold; }
    void setInverted(bool inverted) {
        m_inverted = inverted;
        drawingChanged();
    }
    bool isInverted() const { return m_inverted; }

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;

private:
    std::shared_ptr<Node> m_stencil;
    float m_alphaThreshold = 1.0f;
    bool m_inverted = false;
};

}  // namespace vd
