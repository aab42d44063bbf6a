/*
 * Builds a panel anchored at its own origin and, for a clone, copies the background and clipping
 * fields straight across, without going through the setters.
 */
#include "engine/ui/Panel.h"

namespace vd {

std::shared_ptr<Panel> Panel::create() { return makeNode<Panel>(); }

bool Panel::init() {
    if (!Widget::init()) return false;
    setAnchorPoint(Vec2(0, 0));
    return true;
}

std::shared_ptr<Widget> Panel::createCloneInstance() const { return makeNode<Panel>(); }

void Panel::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const Panel&>(source);
    m_backgroundImage = s.m_backgroundImage;
    m_backgroundColor = s.m_backgroundColor;
    m_backgroundOpacity = s.m_backgroundOpacity;
    m_clipping = s.m_clipping;
}

}  // namespace vd
