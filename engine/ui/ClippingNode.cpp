#include "engine/ui/ClippingNode.h"

namespace vd {

std::shared_ptr<ClippingNode> ClippingNode::create(std::shared_ptr<Node> stencil) {
    auto node = makeNode<ClippingNode>();
    if (node) node->setStencil(std::move(stencil));
    return node;
}

bool ClippingNode::init() {
    if (!Widget::init()) return false;
    setAnchorPoint(Vec2(0, 0));
    return true;
}

std::shared_ptr<Widget> ClippingNode::createCloneInstance() const {
    return makeNode<ClippingNode>();
}

void ClippingNode::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const ClippingNode&>(source);
    m_alphaThreshold = s.m_alphaThreshold;
    m_inverted = s.m_inverted;
    auto* stencil = dynamic_cast<const Widget*>(s.m_stencil.get());
    // A widget stencil is copied; a plain node cannot be, so the copy shares it.
    m_stencil = stencil ? std::shared_ptr<Node>(stencil->clone()) : s.m_stencil;
}

}  // namespace vd
