/*
 * Connects a widget to the event dispatcher: it creates a listener whose callbacks forward to the
 * widget's touch handlers and registers it in the constructor, then unregisters it in the
 * destructor. The widget owns the handle, which keeps the captured raw pointer valid.
 */
#include "engine/ui/WidgetTouchListener.h"

#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/ui/Widget.h"

namespace vd {

TouchListenerHandle::TouchListenerHandle(Widget* widget, bool swallow) {
    m_listener = EventListenerTouchOneByOne::create();
    m_listener->setSwallowTouches(swallow);
    // The listener dies with the widget, so the raw pointer never outlives it.
    m_listener->onTouchBegan = [widget](Touch* t, Event*) {
        // The answer tells the dispatcher whether the widget claims this touch; moves and the end
        // follow only for a claimed one.
        return widget->handleTouchBegan(t->getLocation());
    };
    m_listener->onTouchMoved = [widget](Touch* t, Event*) {
        widget->handleTouchMoved(t->getLocation());
    };
    m_listener->onTouchEnded = [widget](Touch* t, Event*) {
        widget->handleTouchEnded(t->getLocation());
    };
    m_listener->onTouchCancelled = [widget](Touch*, Event*) { widget->handleTouchCancelled(); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        m_listener, widget);
}

TouchListenerHandle::~TouchListenerHandle() {
    // The dispatcher may already have let go of the listener, so it is removed only if still
    // registered.
    if (m_listener->isRegistered())
        Director::getInstance()->getEventDispatcher()->removeEventListener(m_listener.get());
}

void TouchListenerHandle::setSwallowTouches(bool swallow) {
    m_listener->setSwallowTouches(swallow);
}

}  // namespace vd
