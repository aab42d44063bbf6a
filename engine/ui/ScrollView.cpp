/*
 * Scrolls content by moving one inner panel inside a fixed view. Jumps, drags and resizes all end
 * in setInnerContainerPosition, which clamps the offset to the range given by minOffset. Offsets
 * are zero or negative: x = 0 shows the left edge and y = 0 the bottom, because y grows upwards. A
 * drag arrives through onTouchMovedTo, either directly or from interceptTouchEvent when it began
 * on a child, and both routes measure from m_last. Child calls are passed on to the panel, so init
 * must have run before them.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace vd {

std::shared_ptr<ScrollView> ScrollView::create() { return makeNode<ScrollView>(); }

bool ScrollView::init() {
    if (!Widget::init()) return false;
    setAnchorPoint(Vec2(0, 0));
    setTouchEnabled(true);
    m_inner = Panel::create();
    // Node's one-argument addChild forwards to a virtual overload that we send to the
    // container, so the container itself goes in through a base overload.
    Node::addChild(m_inner, 0, std::string("InnerContainer"));
    return true;
}

// The offset at which the container's right and top edges meet those of the view. A view 100 high
// over content 300 high gives y = -200.
Vec2 ScrollView::minOffset() const {
    const Size view = getContentSize();
    const Size inner = m_inner->getContentSize();
    return Vec2(view.width - inner.width, view.height - inner.height);
}

void ScrollView::setContentSize(const Size& size) {
    // Before init has made the container, only the view itself takes the size. Later the inner
    // size is applied again, so that the container grows if the view now exceeds it and its
    // position is clamped to the new range.
    const Size inner = m_inner ? m_inner->getContentSize() : Size();
    Widget::setContentSize(size);
    if (m_inner) setInnerContainerSize(inner);
}

void ScrollView::setInnerContainerSize(const Size& size) {
    drawingChanged();
    const Size view = getContentSize();
    const Size old = m_inner->getContentSize();
    const Vec2 oldPos = m_inner->getPosition();
    const Size grown(std::max(size.width, view.width), std::max(size.height, view.height));
    m_inner->setContentSize(grown);
    // Keep the distance between the content's top and the view's top.
    const float topGap = view.height - (oldPos.y + old.height);
    // The container must have its new size by now, because the clamp reads it. Example: view 100
    // high, content growing from 200 to 300 with y = -100. The gap is 0 and y becomes -200, so the
    // top stays in view; clamped against the old size it would stop at -100.
    setInnerContainerPosition(Vec2(oldPos.x, view.height - topGap - grown.height));
}

const Size& ScrollView::getInnerContainerSize() const { return m_inner->getContentSize(); }

void ScrollView::setInnerContainerPosition(const Vec2& position) {
    // The lower bound is capped at 0 because std::clamp needs its bounds in order, and a container
    // smaller than the view would make lo positive.
    const Vec2 lo = minOffset();
    m_inner->setPosition(Vec2(std::clamp(position.x, std::min(lo.x, 0.0f), 0.0f),
                              std::clamp(position.y, std::min(lo.y, 0.0f), 0.0f)));
}

const Vec2& ScrollView::getInnerContainerPosition() const { return m_inner->getPosition(); }

void ScrollView::jumpToTop() {
    // The top is the lowest y offset, since the container has to move down to bring its top edge
    // into view.
    setInnerContainerPosition(Vec2(m_inner->getPositionX(), minOffset().y));
}
void ScrollView::jumpToBottom() { setInnerContainerPosition(Vec2(m_inner->getPositionX(), 0)); }
void ScrollView::jumpToLeft() { setInnerContainerPosition(Vec2(0, m_inner->getPositionY())); }
void ScrollView::jumpToRight() {
    setInnerContainerPosition(Vec2(minOffset().x, m_inner->getPositionY()));
}

void ScrollView::jumpToPercentVertical(float percent) {
    const float p = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    // Percent counts from the top while offsets count from the bottom, hence 1 - p. With a minimum
    // of -200, 25 % gives -150.
    setInnerContainerPosition(Vec2(m_inner->getPositionX(), minOffset().y * (1.0f - p)));
}

void ScrollView::jumpToPercentHorizontal(float percent) {
    const float p = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    setInnerContainerPosition(Vec2(minOffset().x * p, m_inner->getPositionY()));
}

float ScrollView::getScrolledPercentVertical() const {
    const float lo = minOffset().y;
    // Nothing can scroll when the content is no higher than the view; returning here also avoids
    // dividing by zero. Otherwise this undoes jumpToPercentVertical: -150 of -200 gives 25.
    if (lo >= 0) return 0;
    return (1.0f - m_inner->getPositionY() / lo) * 100.0f;
}

float ScrollView::getScrolledPercentHorizontal() const {
    const float lo = minOffset().x;
    if (lo >= 0) return 0;
    // No inversion here, because offset 0 is already the left edge: -50 of -200 gives 25.
    return m_inner->getPositionX() / lo * 100.0f;
}

void ScrollView::scrollBy(const Vec2& worldDelta) {
    // Deltas arrive in world space; the view may be scaled.
    const Vec2 a = convertToNodeSpace(Vec2());
    // Converting two points and subtracting them cancels the view's own position and leaves only
    // the change in scale or rotation. In a view scaled by 2, a world delta of 10 becomes 5.
    const Vec2 b = convertToNodeSpace(worldDelta);
    Vec2 d = b - a;
    // Direction::None matches both tests, so the whole delta is dropped.
    if (m_direction == Direction::Vertical || m_direction == Direction::None) d.x = 0;
    if (m_direction == Direction::Horizontal || m_direction == Direction::None) d.y = 0;
    setInnerContainerPosition(m_inner->getPosition() + d);
}

void ScrollView::onTouchMovedTo(const Vec2& worldPoint) {
    scrollBy(worldPoint - m_last);
    // The point advances even if the edge stopped the scroll, so a drag that turns back moves the
    // content at once.
    m_last = worldPoint;
}

// Follows a touch that began on a child and returns true for the moves that the scroll view takes
// over.
bool ScrollView::interceptTouchEvent(TouchEventType type, Widget* sender, const Vec2& worldPoint) {
    (void)sender;
    switch (type) {
        case TouchEventType::Began:
            m_childStart = worldPoint;
            m_last = worldPoint;
            m_childDragging = false;
            return false;
        case TouchEventType::Moved: {
            if (!m_childDragging) {
                const Vec2 d = worldPoint - m_childStart;
                // Until the drag starts m_last stays at the starting point, so the first accepted
                // move scrolls the whole distance. Moves to 4 and then 12 points away scroll by 12
                // in one step. Distance is measured in world space, and exactly kDragThreshold is
                // enough.
                if (std::hypot(d.x, d.y) < kDragThreshold) return false;
                // Once set, this stays true until the touch ends, so moving back towards the start
                // does not return the touch to the child.
                m_childDragging = true;
            }
            onTouchMovedTo(worldPoint);
            return true;
        }
        case TouchEventType::Ended:
        case TouchEventType::Cancelled:
            m_childDragging = false;
            return false;
    }
    return false;
}

void ScrollView::addChild(const std::shared_ptr<Node>& child) { m_inner->addChild(child); }
void ScrollView::addChild(const std::shared_ptr<Node>& child, int z) {
    m_inner->addChild(child, z);
}
void ScrollView::addChild(const std::shared_ptr<Node>& child, int z, int tag) {
    m_inner->addChild(child, z, tag);
}
void ScrollView::addChild(const std::shared_ptr<Node>& child, int z, const std::string& name) {
    m_inner->addChild(child, z, name);
}

void ScrollView::removeChild(Node* child, bool cleanup) {
    if (child && child == m_inner.get()) return;  // the container is part of the view
    // Only direct children of the container are removed there; null or any other node goes to the
    // base class.
    if (child && child->getParent() == m_inner.get()) {
        m_inner->removeChild(child, cleanup);
    } else {
        Widget::removeChild(child, cleanup);
    }
}

void ScrollView::removeAllChildren() { m_inner->removeAllChildren(); }
void ScrollView::removeAllChildrenWithCleanup(bool cleanup) {
    m_inner->removeAllChildrenWithCleanup(cleanup);
}
Node* ScrollView::getChildByName(const std::string& name) const {
    return m_inner->getChildByName(name);
}
Node* ScrollView::getChildByTag(int tag) const { return m_inner->getChildByTag(tag); }
const std::vector<std::shared_ptr<Node>>& ScrollView::getChildren() const {
    return m_inner->getChildren();
}
void ScrollView::removeChildByName(const std::string& name, bool cleanup) {
    m_inner->removeChildByName(name, cleanup);
}
void ScrollView::removeChildByTag(int tag, bool cleanup) {
    m_inner->removeChildByTag(tag, cleanup);
}

std::shared_ptr<Widget> ScrollView::createCloneInstance() const { return makeNode<ScrollView>(); }

void ScrollView::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const ScrollView&>(source);
    m_direction = s.m_direction;
    m_bounce = s.m_bounce;
    m_scrollBar = s.m_scrollBar;
    m_clipping = s.m_clipping;
    // The view size came over with the node properties; the inner one follows it.
    setInnerContainerSize(s.getInnerContainerSize());
    // The position comes after the size because it is clamped against it; with a smaller container
    // a far scroll offset would be cut short.
    setInnerContainerPosition(s.getInnerContainerPosition());
}

// Walks the container's children rather than the view's own, since the copy's init already made a
// container. The virtual addChild puts each clone into that container. Nodes that are not widgets
// are skipped.
void ScrollView::cloneChildrenInto(Widget& copy) const {
    for (const auto& child : m_inner->getChildren()) {
        if (auto* w = dynamic_cast<const Widget*>(child.get())) {
            auto c = w->clone();
            copy.addChild(c, c->getLocalZOrder());
        }
    }
}

}  // namespace vd
