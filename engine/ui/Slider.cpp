/*
 * Turns a touch on the bar into a whole percent and tells the listener when that percent changes.
 * The bar image alone gives the natural size, so loading a bar refreshes the size while loading
 * ball images does not.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/ImageInfo.h"

namespace vd {

std::shared_ptr<Slider> Slider::create(const std::string& bar, const std::string& ball) {
    auto slider = makeNode<Slider>();
    if (!slider) return nullptr;
    slider->loadBarTexture(bar);
    slider->loadSlidBallTextures(ball);
    return slider;
}

bool Slider::init() {
    if (!Widget::init()) return false;
    setTouchEnabled(true);
    return true;
}

void Slider::loadBarTexture(const std::string& path) {
    drawingChanged();
    m_barImage = path;
    refreshNaturalSize();
}

void Slider::loadSlidBallTextures(const std::string& normal, const std::string& pressed,
                                  const std::string& disabled) {
    drawingChanged();
    m_ballNormal = normal;
    m_ballPressed = pressed;
    m_ballDisabled = disabled;
}

void Slider::setPercent(int percent) {
    m_percent = std::clamp(percent, 0, 100);
    drawingChanged();
}

void Slider::setPercentFromTouch(const Vec2& worldPoint) {
    const float width = getContentSize().width;
    // Without a width there is no scale to measure against, and the division below would fail.
    if (width <= 0) return;
    const float x = convertToNodeSpace(worldPoint).x;
    // On a bar 200 wide, x = 50 gives 25; a drag past either end gives 0 or 100.
    const int percent = std::clamp(static_cast<int>(std::lround(x / width * 100.0f)), 0, 100);
    if (percent == m_percent) return;
    m_percent = percent;
    if (m_callback) {
        // A copy is called because the listener may replace m_callback through addEventListener,
        // which would destroy the function while it runs.
        auto callback = m_callback;
        callback(this, EventType::PercentChanged);
    }
}

Size Slider::naturalSize() const {
    const ImageSize s = ImageInfo::sizeOf(m_barImage);
    return Size(static_cast<float>(s.width), static_cast<float>(s.height));
}

std::shared_ptr<Widget> Slider::createCloneInstance() const { return makeNode<Slider>(); }

// The listener is not copied, so a clone starts without one.
void Slider::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const Slider&>(source);
    m_progressImage = s.m_progressImage;
    loadSlidBallTextures(s.m_ballNormal, s.m_ballPressed, s.m_ballDisabled);
    loadBarTexture(s.m_barImage);
    m_percent = s.m_percent;
}

}  // namespace vd
