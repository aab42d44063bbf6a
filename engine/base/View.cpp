/*
 * Maps a design area onto a frame and converts points both ways. Changing the frame size, design
 * size or policy reruns updateScale, which derives the scales and the centred viewport that both
 * conversions read. Zoom stays out of that step and is applied only to window points.
 */
#include "engine/base/View.h"

#include <algorithm>

namespace vd {

std::shared_ptr<View> View::create(const std::string& title, const Size& frameSize, float frameZoom) {
    return std::make_shared<View>(title, frameSize, frameZoom);
}

View::View(const std::string& title, const Size& frameSize, float frameZoom)
    : m_title(title), m_frameSize(frameSize), m_frameZoom(frameZoom > 0.0f ? frameZoom : 1.0f),
      m_designSize(frameSize) {
    updateScale();
}

void View::setFrameSize(const Size& frameSize) {
    m_frameSize = frameSize;
    updateScale();
}

void View::setFrameZoom(float zoom) {
    m_frameZoom = zoom > 0.0f ? zoom : 1.0f;
}

void View::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    if (width <= 0.0f || height <= 0.0f) {
        return;
    }
    m_designSize = Size(width, height);
    m_policy = policy;
    updateScale();
}

void View::updateScale() {
    // A zero frame size given to the constructor is also the design size; returning here avoids
    // dividing by it.
    if (m_designSize.width <= 0.0f || m_designSize.height <= 0.0f) {
        return;
    }
    const float sx = m_frameSize.width / m_designSize.width;
    const float sy = m_frameSize.height / m_designSize.height;
    switch (m_policy) {
    case ResolutionPolicy::ShowAll:
        m_scaleX = m_scaleY = std::min(sx, sy);
        break;
    case ResolutionPolicy::NoBorder:
        m_scaleX = m_scaleY = std::max(sx, sy);
        break;
    case ResolutionPolicy::ExactFit:
        m_scaleX = sx;
        m_scaleY = sy;
        break;
    }
    const float w = m_designSize.width * m_scaleX;
    const float h = m_designSize.height * m_scaleY;
    // Centres the scaled area. A design of 800x600 in a 1600x900 frame has ratios 2 and 1.5:
    // ShowAll gives (200, 0, 1200, 900), NoBorder gives (0, -150, 1600, 1200).
    m_viewport = Rect((m_frameSize.width - w) * 0.5f, (m_frameSize.height - h) * 0.5f, w, h);
}

Vec2 View::convertToDesign(const Vec2& windowPoint) const {
    const float fx = windowPoint.x / m_frameZoom;
    // Removes the zoom before flipping y, since the frame height is unzoomed. In the ShowAll
    // example at zoom 1, window point (500, 300) becomes design point (200, 400).
    const float fyUp = m_frameSize.height - windowPoint.y / m_frameZoom;
    return {(fx - m_viewport.origin.x) / m_scaleX, (fyUp - m_viewport.origin.y) / m_scaleY};
}

Vec2 View::convertToWindow(const Vec2& designPoint) const {
    const float fx = designPoint.x * m_scaleX + m_viewport.origin.x;
    const float fyUp = designPoint.y * m_scaleY + m_viewport.origin.y;
    return {fx * m_frameZoom, (m_frameSize.height - fyUp) * m_frameZoom};
}

}  // namespace vd
