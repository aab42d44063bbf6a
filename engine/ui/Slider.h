/*
 * Keeps the image paths, the whole-number percent and the single listener of a slider. The hooks
 * for a press and for a drag both lead to setPercentFromTouch, so a press sets the value at once,
 * without waiting for a move.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/ui/Widget.h"

namespace vd {

/// A horizontal slider from 0 to 100 percent. Touching or dragging sets the percent from the
/// touch's x on the bar; the listener hears each change made by touch (not by setPercent).
/// Main thread.
class Slider : public Widget {
public:
    enum class EventType { PercentChanged };
    using EventCallback = std::function<void(Node* sender, EventType type)>;

    static std::shared_ptr<Slider> create(const std::string& bar = "",
                                          const std::string& ball = "");
    bool init() override;

    void loadBarTexture(const std::string& path);
    // The progress image has no part in naturalSize, so unlike the bar it needs no size refresh.
    void loadProgressBarTexture(const std::string& path) {
        m_progressImage = path;
        drawingChanged();
    }
    // Replaces all three paths together: leaving out the pressed or disabled one clears what was
    // set before.
    void loadSlidBallTextures(const std::string& normal, const std::string& pressed = "",
                              const std::string& disabled = "");
    const std::string& getBarTexture() const { return m_barImage; }
    const std::string& getProgressBarTexture() const { return m_progressImage; }
    const std::string& getBallTexture() const { return m_ballNormal; }
    const std::string& getBallPressedTexture() const { return m_ballPressed; }
    const std::string& getBallDisabledTexture() const { return m_ballDisabled; }

    /// Clamped to 0..100.
    void setPercent(int percent);
    int getPercent() const { return m_percent; }
    // There is one listener at a time; a new one replaces the old, and an empty function turns
    // notification off.
    void addEventListener(EventCallback callback) { m_callback = std::move(callback); }

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    Size naturalSize() const override;
    void onTouchBeganInside(const Vec2& worldPoint) override { setPercentFromTouch(worldPoint); }
    void onTouchMovedTo(const Vec2& worldPoint) override { setPercentFromTouch(worldPoint); }

private:
    void setPercentFromTouch(const Vec2& worldPoint);

    std::string m_barImage;
    std::string m_progressImage;
    std::string m_ballNormal;
    std::string m_ballPressed;
    std::string m_ballDisabled;
    // Kept within 0..100: setPercent and touches clamp it, and a clone copies a value already in
    // range.
    int m_percent = 0;
    EventCallback m_callback;
};

}  // namespace vd
