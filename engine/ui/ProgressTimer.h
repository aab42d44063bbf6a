#pragma once

#include <memory>

#include "engine/ui/Sprite.h"
#include "engine/ui/Widget.h"

namespace vd {

/// Shows part of a sprite by a percentage: a bar that grows from `midpoint` along the axes
/// set in `barChangeRate` (an axis with rate 0 is always shown whole), or a radial sweep
/// around `midpoint`. The sprite is held, not a child; the renderer draws it through this.
/// Main thread.
class ProgressTimer : public Widget {
public:
    enum class Type { Radial, Bar };

    static std::shared_ptr<ProgressTimer> create(std::shared_ptr<Sprite> sprite);

    void setSprite(std::shared_ptr<Sprite> sprite);
    Sprite* getSprite() const { return m_sprite.get(); }
    void setType(Type type) {
        m_type = type;
        drawingChanged();
    }
    Type getType() const { return m_type; }
    /// Clamped to 0..100.
    void setPercentage(float percent);
    float getPercentage() const { return m_percentage; }
    /// Fractions of the sprite's size.
    void setMidpoint(const Vec2& midpoint) {
        m_midpoint = midpoint;
        drawingChanged();
    }
    const Vec2& getMidpoint() const { return m_midpoint; }
    void setBarChangeRate(const Vec2& rate) {
        m_barChangeRate = rate;
        drawingChanged();
    }
    const Vec2& getBarChangeRate() const { return m_barChangeRate; }
    void setReverseDirection(bool reverse) {
        m_reverse = reverse;
        drawingChanged();
    }
    bool isReverseDirection() const { return m_reverse; }
    /// For a bar: the part of the sprite shown now, in the sprite's space.
    Rect getBarRect() const;

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    Size naturalSize() const override;

private:
    std::shared_ptr<Sprite> m_sprite;
    Type m_type = Type::Radial;
    float m_percentage = 0;
    Vec2 m_midpoint{0.5f, 0.5f};
    Vec2 m_barChangeRate{1.0f, 1.0f};
    bool m_reverse = false;
};

}  // namespace vd
