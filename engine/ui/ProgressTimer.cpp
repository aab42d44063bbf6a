/*
 * Holds a sprite and a percentage, and works out which rectangle of the sprite a bar shows. The
 * widget's natural size is the sprite's content size, so setSprite refreshes it after the new
 * sprite is stored.
 */
#include "engine/ui/ProgressTimer.h"

#include <algorithm>

namespace vd {

std::shared_ptr<ProgressTimer> ProgressTimer::create(std::shared_ptr<Sprite> sprite) {
    auto timer = makeNode<ProgressTimer>();
    if (timer) timer->setSprite(std::move(sprite));
    return timer;
}

void ProgressTimer::setSprite(std::shared_ptr<Sprite> sprite) {
    drawingChanged();
    m_sprite = std::move(sprite);
    refreshNaturalSize();
}

void ProgressTimer::setPercentage(float percent) {
    drawingChanged();
    m_percentage = std::clamp(percent, 0.0f, 100.0f);
}

Size ProgressTimer::naturalSize() const { return m_sprite ? m_sprite->getContentSize() : Size(); }

Rect ProgressTimer::getBarRect() const {
    // Example: size 200 x 20, rate (1, 0), midpoint (0.5, 0.5) at 25 %. fx is 0.25 and fy is 1, so
    // w = 50 and h = 20; x = 100 - 25 = 75 and y = 0, a strip in the middle.
    const Size s = getContentSize();
    const float p = m_percentage / 100.0f;
    // Along an axis with rate r, the shown fraction runs from 1 - r (at 0 %) to 1 (at 100 %).
    const float fx = 1.0f - m_barChangeRate.x * (1.0f - p);
    const float fy = 1.0f - m_barChangeRate.y * (1.0f - p);
    const float w = s.width * std::clamp(fx, 0.0f, 1.0f);
    const float h = s.height * std::clamp(fy, 0.0f, 1.0f);
    // The shown part grows out of the midpoint, as far as the edges allow.
    const float x = std::clamp(s.width * m_midpoint.x - w * m_midpoint.x, 0.0f, s.width - w);
    const float y = std::clamp(s.height * m_midpoint.y - h * m_midpoint.y, 0.0f, s.height - h);
    return Rect(x, y, w, h);
}

std::shared_ptr<Widget> ProgressTimer::createCloneInstance() const {
    return makeNode<ProgressTimer>();
}

void ProgressTimer::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const ProgressTimer&>(source);
    m_type = s.m_type;
    m_percentage = s.m_percentage;
    m_midpoint = s.m_midpoint;
    m_barChangeRate = s.m_barChangeRate;
    m_reverse = s.m_reverse;
    // The clone gets its own copy of the sprite, so the two timers do not share one.
    setSprite(s.m_sprite ? std::static_pointer_cast<Sprite>(s.m_sprite->clone()) : nullptr);
}

}  // namespace vd
