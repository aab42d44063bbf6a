#pragma once

#include <memory>

namespace vd {

class EventListenerTouchOneByOne;
class Widget;

/// The one-by-one touch listener of a widget, registered with the Director's dispatcher and
/// bound to the widget's place in the scene graph. Removed when the handle goes.
class TouchListenerHandle {
public:
    TouchListenerHandle(Widget* widget, bool swallow);
    ~TouchListenerHandle();
    TouchListenerHandle(const TouchListenerHandle&) = delete;
    TouchListenerHandle& operator=(const TouchListenerHandle&) = delete;

    void setSwallowTouches(bool swallow);

private:
    std::shared_ptr<EventListenerTouchOneByOne> m_listener;
};

}  // namespace vd
