/*
 * Turns touches from the dispatcher into press state, subclass hooks and callback events, and
 * copies widget trees. A press sets m_touchActive, and later moves and the release count only
 * while it is set; once an ancestor claims the touch, m_touchIntercepted takes over and this
 * widget merely relays the remaining events upward. The began, moved and ended handlers keep one
 * order: look, subclass hook, ancestors, callback. The size comes from outside or from
 * naturalSize(), as m_customSize decides.
 */
#include "engine/ui/Widget.h"

#include "engine/ui/WidgetTouchListener.h"

namespace vd {

namespace {

// Offers a child's touch to every widget above it, nearest first; true when one took it.
bool offerToAncestors(Widget* sender, Widget::TouchEventType type, const Vec2& worldPoint,
                      bool (*call)(Widget*, Widget::TouchEventType, Widget*, const Vec2&)) {
    for (Node* n = sender->getParent(); n; n = n->getParent()) {
        if (auto* w = dynamic_cast<Widget*>(n)) {
            if (call(w, type, sender, worldPoint)) return true;
        }
    }
    return false;
}

}  // namespace

std::shared_ptr<Widget> Widget::create() { return makeNode<Widget>(); }

Widget::Widget() = default;
Widget::~Widget() = default;

bool Widget::init() {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

// The enabled flag is stored before setBright, so a subclass that redraws in onPressStateChanged
// already sees the new value.
void Widget::setEnabled(bool enabled) {
    drawingChanged();
    m_enabled = enabled;
    setBright(enabled);
}

void Widget::setTouchEnabled(bool enabled) {
    if (m_touchEnabled == enabled) return;
    m_touchEnabled = enabled;
    updateListener();
}

void Widget::setBright(bool bright) {
    drawingChanged();
    if (m_bright == bright) return;
    m_bright = bright;
    onPressStateChanged();
}

void Widget::setSwallowTouches(bool swallow) {
    m_swallowTouches = swallow;
    if (m_listener) m_listener->setSwallowTouches(swallow);
}

// The flag makes refreshNaturalSize leave this size alone from now on. Code here that must not set
// it calls Node::setContentSize directly.
void Widget::setContentSize(const Size& size) {
    m_customSize = true;
    Node::setContentSize(size);
}

void Widget::ignoreContentAdaptWithSize(bool ignore) {
    m_customSize = !ignore;
    refreshNaturalSize();
}

void Widget::refreshNaturalSize() {
    if (!m_customSize) Node::setContentSize(naturalSize());
}

bool Widget::hitTest(const Vec2& worldPoint) const {
    if (!Node::hitTest(worldPoint)) return false;
    for (Node* n = getParent(); n; n = n->getParent()) {
        auto* w = dynamic_cast<Widget*>(n);
        // The ancestor's plain rectangle test is called on purpose: this loop already visits the
        // ancestors above it, so the virtual hitTest would walk them again.
        if (w && w->isClippingEnabled() && !w->Node::hitTest(worldPoint)) return false;
    }
    return true;
}

bool Widget::acceptsTouchAt(const Vec2& worldPoint) const {
    return m_enabled && m_touchEnabled && isVisibleInTree() && hitTest(worldPoint);
}

void Widget::onEnter() {
    Node::onEnter();
    updateListener();
}

void Widget::onExit() {
    // A touch held while the widget leaves the scene can never end normally.
    handleTouchCancelled();
    Node::onExit();
}

// The listener exists exactly while touch is enabled, so calling this again, as onEnter does,
// changes nothing. On disabling, a held touch is cancelled first, because without a listener no
// end would arrive for it.
void Widget::updateListener() {
    if (m_touchEnabled && !m_listener) {
        m_listener = std::make_unique<TouchListenerHandle>(this, m_swallowTouches);
    } else if (!m_touchEnabled && m_listener) {
        handleTouchCancelled();
        m_listener.reset();
    }
}

bool Widget::interceptTouchEvent(TouchEventType type, Widget* sender, const Vec2& worldPoint) {
    (void)type;
    (void)sender;
    (void)worldPoint;
    return false;
}

bool Widget::propagateToParent(TouchEventType type, const Vec2& worldPoint) {
    if (!m_propagateTouches) return false;
    // The lambda is created inside a member because interceptTouchEvent is protected and the free
    // helper could not call it.
    return offerToAncestors(this, type, worldPoint,
                            [](Widget* w, TouchEventType t, Widget* s, const Vec2& p) {
                                return w->interceptTouchEvent(t, s, p);
                            });
}

void Widget::sendTouchEvent(TouchEventType type) {
    if (m_touchCallback) {
        // The callback may drop the last outside reference to this widget (a screen change).
        auto callback = m_touchCallback;
        callback(this, type);
    }
}

bool Widget::handleTouchBegan(const Vec2& worldPoint) {
    if (!acceptsTouchAt(worldPoint)) return false;
    // Hooks, ancestors and the callback may release the last owner of this widget. The guard keeps
    // it alive until the handler returns; the other touch handlers do the same.
    auto guard = weak_from_this().lock();
    m_touchIntercepted = false;
    m_touchActive = true;
    m_highlighted = true;
    onPressStateChanged();
    onTouchBeganInside(worldPoint);
    // The result is ignored: an ancestor can take over a touch on a move, not on the press.
    propagateToParent(TouchEventType::Began, worldPoint);
    sendTouchEvent(TouchEventType::Began);
    return true;
}

void Widget::handleTouchMoved(const Vec2& worldPoint) {
    auto guard = weak_from_this().lock();
    if (m_touchIntercepted) {
        propagateToParent(TouchEventType::Moved, worldPoint);
        return;
    }
    if (!m_touchActive) return;
    const bool inside = hitTest(worldPoint);
    // The look changes only when the finger crosses the edge, so sliding off and back on releases
    // and presses it again within one touch.
    if (inside != m_highlighted) {
        m_highlighted = inside;
        onPressStateChanged();
    }
    onTouchMovedTo(worldPoint);
    if (propagateToParent(TouchEventType::Moved, worldPoint)) {
        // An enclosing scroll view took the touch; it keeps getting the moves through us.
        m_touchIntercepted = true;
        // The flag is set first, so the next move goes to the relay branch above. The ancestors
        // are not told of this cancel, since one of them has just taken the touch and would drop
        // its drag; only this widget's own callback gets Cancelled.
        cancelTouch(false);
        return;
    }
    sendTouchEvent(TouchEventType::Moved);
}

void Widget::handleTouchEnded(const Vec2& worldPoint) {
    auto guard = weak_from_this().lock();
    if (m_touchIntercepted) {
        m_touchIntercepted = false;
        propagateToParent(TouchEventType::Ended, worldPoint);
        return;
    }
    if (!m_touchActive) return;
    // Cleared before any hook or callback runs, so if one of them removes the widget, the cancel
    // from onExit finds no active touch and sends no second final event.
    m_touchActive = false;
    const bool inside = hitTest(worldPoint);
    m_highlighted = false;
    onPressStateChanged();
    onTouchReleased(worldPoint, inside);
    propagateToParent(TouchEventType::Ended, worldPoint);
    // Ancestors get Ended for any release, while the callback gets it only for a release on the
    // widget. A press dragged off a button thus reports Cancelled.
    sendTouchEvent(inside ? TouchEventType::Ended : TouchEventType::Cancelled);
}

void Widget::handleTouchCancelled() {
    auto guard = weak_from_this().lock();
    if (m_touchIntercepted) {
        m_touchIntercepted = false;
        // No position is known for a cancel, so ancestors receive a default point and should not
        // read it.
        propagateToParent(TouchEventType::Cancelled, Vec2());
        return;
    }
    cancelTouch(true);
}

void Widget::cancelTouch(bool tellAncestors) {
    // Makes cancelling harmless when nothing is held, which onExit relies on, as it cancels
    // unconditionally.
    if (!m_touchActive) return;
    m_touchActive = false;
    m_highlighted = false;
    onPressStateChanged();
    if (tellAncestors) propagateToParent(TouchEventType::Cancelled, Vec2());
    sendTouchEvent(TouchEventType::Cancelled);
}

std::shared_ptr<Widget> Widget::createCloneInstance() const { return Widget::create(); }

void Widget::copySpecialProperties(const Widget& source) { (void)source; }

void Widget::copyNodeProperties(const Widget& s) {
    setName(s.getName());
    setTag(s.getTag());
    setPosition(s.getPosition());
    setAnchorPoint(s.getAnchorPoint());
    // The override would mark the copy as custom-sized; m_customSize is taken from the source
    // below instead.
    Node::setContentSize(s.getContentSize());
    setScaleX(s.getScaleX());
    setScaleY(s.getScaleY());
    setRotation(s.getRotation());
    setFlipYAngle(s.getFlipYAngle());
    setOpacity(s.getOpacity());
    setCascadeOpacityEnabled(s.isCascadeOpacityEnabled());
    setColor(s.getColor());
    setCascadeColorEnabled(s.isCascadeColorEnabled());
    setVisible(s.isVisible());
    setLocalZOrder(s.getLocalZOrder());
    m_enabled = s.m_enabled;
    m_bright = s.m_bright;
    m_swallowTouches = s.m_swallowTouches;
    m_propagateTouches = s.m_propagateTouches;
    m_customSize = s.m_customSize;
    m_overlay = s.m_overlay;
    m_layoutParams = s.m_layoutParams;
    // Kept last, since it may create the listener, which takes its swallow setting from the flag
    // copied above.
    setTouchEnabled(s.m_touchEnabled);
}

void Widget::cloneChildrenInto(Widget& copy) const {
    for (const auto& child : getChildren()) {
        // Children that are not widgets are skipped together with whatever lies under them.
        if (auto* w = dynamic_cast<const Widget*>(child.get())) {
            auto c = w->clone();
            copy.addChild(c, c->getLocalZOrder());
        }
    }
}

std::shared_ptr<Widget> Widget::clone() const {
    auto copy = createCloneInstance();
    if (!copy) return nullptr;
    // The common properties go in first, so copySpecialProperties can build on them, for instance
    // on m_customSize when it refreshes the natural size.
    copy->copyNodeProperties(*this);
    copy->copySpecialProperties(*this);
    cloneChildrenInto(*copy);
    return copy;
}

}  // namespace vd
