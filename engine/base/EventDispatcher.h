#pragma once

#include "engine/base/EventListener.h"
#include "engine/base/Geometry.h"
#include "engine/base/Touch.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vd {

class EventCustom;
class Node;

/// Custom (named) events and one-by-one touches. Main thread only.
///
/// Custom listeners run by fixed priority, lower first, equal priorities in the order added.
/// Touch listeners are bound to a node and run topmost first (reverse draw order); they only
/// hear touches while their node is running and visible with all its ancestors, and never
/// while a scene transition is under way.
///
/// Listeners may be added and removed from inside a callback: one removed does not run again,
/// one added hears the next event.
class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    /// Binds a touch listener to `node`; it dies with the node.
    void addEventListenerWithSceneGraphPriority(const std::shared_ptr<EventListener>& listener, Node* node);
    /// A custom listener in priority order. With an `owner`, it is removed when the owner dies.
    void addEventListenerWithFixedPriority(const std::shared_ptr<EventListener>& listener, int fixedPriority,
                                           Node* owner = nullptr);
    /// Shorthand: a custom listener with priority 1.
    std::shared_ptr<EventListenerCustom> addCustomEventListener(const std::string& eventName,
                                                                std::function<void(EventCustom*)> callback,
                                                                Node* owner = nullptr);

    void removeEventListener(EventListener* listener);
    void removeEventListener(const std::shared_ptr<EventListener>& listener) { removeEventListener(listener.get()); }
    /// Every custom listener registered under `eventName`.
    void removeCustomEventListeners(const std::string& eventName);
    /// Every listener bound to or owned by `node`.
    void removeEventListenersForTarget(Node* node);
    void removeAllEventListeners();
    size_t countCustomEventListeners(const std::string& eventName) const;

    void dispatchCustomEvent(const std::string& eventName, const std::string* userData = nullptr);
    void dispatchCustomEvent(const std::string& eventName, const std::string& userData);
    void dispatchEvent(EventCustom& event);

    /// Feeds one touch phase at a design-space point into the scene graph listeners.
    void dispatchTouch(TouchPhase phase, int touchId, const Vec2& location);
    /// Sends onTouchCancelled to the claimants of every touch in progress and forgets them.
    void cancelAllTouches();

    /// While disabled nothing is dispatched.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

private:
    struct Claim {
        int touchId;
        std::shared_ptr<EventListenerTouchOneByOne> listener;
    };
    struct ActiveTouch {
        Touch touch;
    };

    void addListener(const std::shared_ptr<EventListener>& listener);
    void insertSorted(const std::shared_ptr<EventListener>& listener);
    void unregister(EventListener* listener);
    void flush();
    bool touchesBlocked() const;
    Touch* findTouch(int touchId);
    void forgetTouch(int touchId);
    void deliverToClaims(TouchPhase phase, Touch& touch);
    void collectTouchOrder(Node* node, std::vector<Node*>& out) const;

    std::vector<std::shared_ptr<EventListener>> m_fixed;  // sorted by priority, then order
    std::vector<std::shared_ptr<EventListenerTouchOneByOne>> m_touch;
    std::vector<std::shared_ptr<EventListener>> m_pending;
    std::vector<Claim> m_claims;
    std::vector<ActiveTouch> m_touches;
    int m_depth = 0;
    bool m_dirty = false;
    bool m_enabled = true;
    uint64_t m_nextOrder = 0;
};

}  // namespace vd
