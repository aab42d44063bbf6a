#pragma once

#include <memory>
#include <vector>

#include "engine/ui/Panel.h"
#include "engine/ui/Widget.h"

namespace vd {

/// A view of `getContentSize()` onto an inner container that is never smaller than the view.
/// Children added to the scroll view go into the inner container (child lookups and removals
/// by name look there too). Dragging scrolls along the allowed direction, clamped to the
/// edges; a drag that starts on a child button takes the touch from it once it has moved
/// `kDragThreshold` points, and the button hears `Cancelled`. Clips its content by default.
/// Main thread.
class ScrollView : public Widget {
public:
    enum class Direction { None, Vertical, Horizontal, Both };
    static constexpr float kDragThreshold = 10.0f;

    static std::shared_ptr<ScrollView> create();
    bool init() override;

    void setContentSize(const Size& size) override;
    /// Grows to at least the view's size on each side. Keeps the content's top where it was.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;
    Panel* getInnerContainer() const { return m_inner.get(); }
    /// Position of the inner container in the view; clamped so no gap shows.
    void setInnerContainerPosition(const Vec2& position);
    const Vec2& getInnerContainerPosition() const;

    void setDirection(Direction d) { m_direction = d; }
    Direction getDirection() const { return m_direction; }
    void setBounceEnabled(bool enabled) { m_bounce = enabled; }
    bool isBounceEnabled() const { return m_bounce; }
    void setScrollBarEnabled(bool enabled) { m_scrollBar = enabled; }
    bool isScrollBarEnabled() const { return m_scrollBar; }
    void setClippingEnabled(bool enabled) {
        m_clipping = enabled;
        drawingChanged();
    }
    bool isClippingEnabled() const override { return m_clipping; }

    void jumpToTop();
    void jumpToBottom();
    void jumpToLeft();
    void jumpToRight();
    /// 0 is the top, 100 the bottom.
    void jumpToPercentVertical(float percent);
    /// 0 is the left edge, 100 the right.
    void jumpToPercentHorizontal(float percent);
    float getScrolledPercentVertical() const;
    float getScrolledPercentHorizontal() const;

    void addChild(const std::shared_ptr<Node>& child) override;
    void addChild(const std::shared_ptr<Node>& child, int localZOrder) override;
    void addChild(const std::shared_ptr<Node>& child, int localZOrder, int tag) override;
    void addChild(const std::shared_ptr<Node>& child, int localZOrder,
                  const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // These hide Node's own, so that code holding a ScrollView sees the content.
    Node* getChildByName(const std::string& name) const;
    Node* getChildByTag(int tag) const;
    const std::vector<std::shared_ptr<Node>>& getChildren() const;
    void removeChildByName(const std::string& name, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    void cloneChildrenInto(Widget& copy) const override;
    void onTouchBeganInside(const Vec2& worldPoint) override { m_last = worldPoint; }
    void onTouchMovedTo(const Vec2& worldPoint) override;
    bool interceptTouchEvent(TouchEventType type, Widget* sender, const Vec2& worldPoint) override;

private:
    void scrollBy(const Vec2& worldDelta);
    Vec2 minOffset() const;

    std::shared_ptr<Panel> m_inner;
    Direction m_direction = Direction::Vertical;
    bool m_bounce = false;
    bool m_scrollBar = true;
    bool m_clipping = true;
    Vec2 m_last;
    Vec2 m_childStart;
    bool m_childDragging = false;
};

}  // namespace vd
