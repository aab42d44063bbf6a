#pragma once

#include "engine/base/Geometry.h"

#include <memory>
#include <string>

namespace vd {

enum class ResolutionPolicy {
    /// The whole design area, scaled uniformly, with borders where the aspect ratios differ.
    ShowAll,
    /// Stretched to the frame, possibly non-uniformly.
    ExactFit,
    /// Scaled uniformly to cover the frame; parts of the design area may be cut off.
    NoBorder,
};

/// The window (or phone screen) the game is shown in and how the design area maps onto it.
/// Frame pixels have their origin at the top-left corner with y down; design coordinates
/// have theirs at the lower-left with y up. Main thread only.
class View {
public:
    static std::shared_ptr<View> create(const std::string& title, const Size& frameSize, float frameZoom = 1.0f);
    View(const std::string& title, const Size& frameSize, float frameZoom);

    const std::string& getTitle() const { return m_title; }
    void setFrameSize(const Size& frameSize);
    const Size& getFrameSize() const { return m_frameSize; }
    /// Window pixels per frame pixel on a desktop.
    void setFrameZoom(float zoom);
    float getFrameZoom() const { return m_frameZoom; }

    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    const Size& getDesignResolutionSize() const { return m_designSize; }
    ResolutionPolicy getResolutionPolicy() const { return m_policy; }

    /// Frame pixels per design unit.
    float getScaleX() const { return m_scaleX; }
    float getScaleY() const { return m_scaleY; }
    /// Where the design area lands in the frame, in frame pixels from the lower-left corner;
    /// the offsets are the letterbox borders.
    const Rect& getViewportRect() const { return m_viewport; }

    /// A point in window pixels (top-left origin, zoom applied) to design coordinates. Points
    /// on the borders map outside the design area.
    Vec2 convertToDesign(const Vec2& windowPoint) const;
    Vec2 convertToWindow(const Vec2& designPoint) const;

private:
    void updateScale();

    std::string m_title;
    Size m_frameSize;
    float m_frameZoom;
    Size m_designSize;
    ResolutionPolicy m_policy = ResolutionPolicy::ShowAll;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    Rect m_viewport;
};

}  // namespace vd
