#pragma once

#include <functional>
#include <memory>

#include "engine/base/Node.h"
#include "engine/layout/LayoutParams.h"

namespace vd {

class TouchListenerHandle;

/// Base of every widget. A widget that is touch-enabled gets one-by-one touches through the
/// engine's event dispatcher, bound to its place in the scene graph, and swallows the touches
/// it accepts. It accepts a touch only while it is visible with all its ancestors, enabled,
/// touch-enabled, and the point lies on its rectangle (and inside any clipping ancestor).
///
/// Touch rule: `Began` on press, `Moved` on every move (inside or not; `isHighlighted` says
/// which), then `Ended` if the finger is released on the widget's rectangle, `Cancelled`
/// otherwise or when the touch is taken away (a scroll view starting to drag). Main thread.
class Widget : public Node {
public:
    enum class TouchEventType { Began, Moved, Ended, Cancelled };
    using TouchCallback = std::function<void(Node* sender, TouchEventType type)>;

    static std::shared_ptr<Widget> create();
    Widget();
    ~Widget() override;
    bool init() override;

    /// A disabled widget takes no touches and shows its disabled look.
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return m_touchEnabled; }
    /// Bright is the normal look; not bright is the greyed, disabled one.
    void setBright(bool bright);
    bool isBright() const { return m_bright; }
    /// True while a touch is held down on the widget.
    bool isHighlighted() const { return m_highlighted; }
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return m_swallowTouches; }
    /// When on (the default), touches are also shown to an enclosing scroll view so that a
    /// drag that starts on a button still scrolls.
    void setPropagateTouchEvents(bool propagate) { m_propagateTouches = propagate; }
    bool isPropagateTouchEvents() const { return m_propagateTouches; }

    /// The listener is called on the main thread from the dispatcher; the sender is this widget.
    void addTouchEventListener(TouchCallback callback) { m_touchCallback = std::move(callback); }

    /// A size set from outside sticks; otherwise widgets that show an image or a text take
    /// their size from it. `ignoreContentAdaptWithSize(true)` goes back to the natural size.
    void setContentSize(const Size& size) override;
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return !m_customSize; }

    LayoutParams& getLayoutParams() { return m_layoutParams; }
    const LayoutParams& getLayoutParams() const { return m_layoutParams; }

    bool hitTest(const Vec2& worldPoint) const override;
    /// True when the widget would take a touch at that point now.
    bool acceptsTouchAt(const Vec2& worldPoint) const;
    /// An overlay is drawn over the screen for a moment (a toast): what lies under it is hidden
    /// while it shows, by design, and a layout check takes it so.
    void setOverlay(bool overlay) { m_overlay = overlay; }
    bool isOverlay() const { return m_overlay; }

    /// Scroll views clip their content; touches outside the view miss the content too.
    virtual bool isClippingEnabled() const { return false; }

    /// Copy of this widget and its widget subtree with every property, name and tag. Touch
    /// listeners, running actions and timers are not copied: screens bind clones themselves.
    std::shared_ptr<Widget> clone() const;

    /// The touch entry points the dispatcher calls; public so that a host window or a test
    /// can drive a widget directly.
    bool handleTouchBegan(const Vec2& worldPoint);
    void handleTouchMoved(const Vec2& worldPoint);
    void handleTouchEnded(const Vec2& worldPoint);
    void handleTouchCancelled();

    void onEnter() override;
    void onExit() override;

protected:
    /// Makes an empty object of the same class for `clone`.
    virtual std::shared_ptr<Widget> createCloneInstance() const;
    /// Copies the class's own properties from `source` (of the same class).
    virtual void copySpecialProperties(const Widget& source);
    /// Clones the children into `copy`; a scroll view clones its inner container's instead.
    virtual void cloneChildrenInto(Widget& copy) const;
    /// Natural size from the content (image, text); (0, 0) by default.
    virtual Size naturalSize() const { return Size(); }
    /// Sets the content size to the natural one unless a size was set from outside.
    void refreshNaturalSize();
    /// Hooks for subclasses; the touch callback is called after them.
    virtual void onPressStateChanged() {}
    virtual void onTouchBeganInside(const Vec2& worldPoint) { (void)worldPoint; }
    virtual void onTouchMovedTo(const Vec2& worldPoint) { (void)worldPoint; }
    virtual void onTouchReleased(const Vec2& worldPoint, bool inside) {
        (void)worldPoint;
        (void)inside;
    }
    /// A child widget's touch, offered to enclosing widgets (a scroll view takes over drags).
    /// Returns true when the ancestor took the touch and the child must cancel it.
    virtual bool interceptTouchEvent(TouchEventType type, Widget* sender, const Vec2& worldPoint);

    void sendTouchEvent(TouchEventType type);
    bool propagateToParent(TouchEventType type, const Vec2& worldPoint);

private:
    void copyNodeProperties(const Widget& source);
    void cancelTouch(bool tellAncestors);
    void updateListener();

    bool m_enabled = true;
    bool m_touchEnabled = false;
    bool m_bright = true;
    bool m_highlighted = false;
    bool m_swallowTouches = true;
    bool m_propagateTouches = true;
    bool m_touchActive = false;
    bool m_touchIntercepted = false;
    bool m_customSize = false;
    bool m_overlay = false;
    TouchCallback m_touchCallback;
    LayoutParams m_layoutParams;
    std::unique_ptr<TouchListenerHandle> m_listener;
};

}  // namespace vd
