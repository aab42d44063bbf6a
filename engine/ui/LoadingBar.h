#pragma once

#include <memory>
#include <string>

#include "engine/ui/Widget.h"

namespace vd {

/// A bar image shown from one end up to `percent` of its width. Main thread.
class LoadingBar : public Widget {
public:
    enum class Direction { Left, Right };  ///< the end the bar grows from

    static std::shared_ptr<LoadingBar> create(const std::string& texture = "", float percent = 0);

    void loadTexture(const std::string& path);
    const std::string& getTexture() const { return m_texture; }
    /// Clamped to 0..100.
    void setPercent(float percent);
    float getPercent() const { return m_percent; }
    void setDirection(Direction d) {
        m_direction = d;
        drawingChanged();
    }
    Direction getDirection() const { return m_direction; }
    void setScale9Enabled(bool enabled) {
        m_scale9 = enabled;
        drawingChanged();
    }
    bool isScale9Enabled() const { return m_scale9; }
    /// The part of the bar shown now, in the bar's own space.
    Rect getFilledRect() const;

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    Size naturalSize() const override;

private:
    std::string m_texture;
    float m_percent = 0;
    Direction m_direction = Direction::Left;
    bool m_scale9 = false;
};

}  // namespace vd
