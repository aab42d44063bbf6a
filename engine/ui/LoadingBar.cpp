/*
 * Keeps a bar's texture, direction and percentage, and works out from them which part of the
 * content is filled. Its natural size is that of the texture.
 */
#include "engine/ui/LoadingBar.h"

#include <algorithm>

#include "engine/ui/ImageInfo.h"

namespace vd {

std::shared_ptr<LoadingBar> LoadingBar::create(const std::string& texture, float percent) {
    auto bar = makeNode<LoadingBar>();
    if (!bar) return nullptr;
    bar->loadTexture(texture);
    bar->setPercent(percent);
    return bar;
}

void LoadingBar::loadTexture(const std::string& path) {
    drawingChanged();
    m_texture = path;
    refreshNaturalSize();
}

void LoadingBar::setPercent(float percent) {
    // Clamping here keeps the filled rectangle within the bar's width; 130 is stored as 100.
    m_percent = std::clamp(percent, 0.0f, 100.0f);
    drawingChanged();
}

Rect LoadingBar::getFilledRect() const {
    const Size s = getContentSize();
    // A bar 200 wide at 25 percent gives w = 50: Left fills x from 0 to 50, Right from 150 to 200.
    const float w = s.width * m_percent / 100.0f;
    return m_direction == Direction::Left ? Rect(0, 0, w, s.height)
                                          : Rect(s.width - w, 0, w, s.height);
}

Size LoadingBar::naturalSize() const {
    const ImageSize s = ImageInfo::sizeOf(m_texture);
    return Size(static_cast<float>(s.width), static_cast<float>(s.height));
}

std::shared_ptr<Widget> LoadingBar::createCloneInstance() const { return makeNode<LoadingBar>(); }

void LoadingBar::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const LoadingBar&>(source);
    m_direction = s.m_direction;
    m_scale9 = s.m_scale9;
    loadTexture(s.m_texture);
    // Copied directly, as the source's setter has already clamped it.
    m_percent = s.m_percent;
}

}  // namespace vd
