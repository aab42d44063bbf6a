#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vd {

class Event;
class EventCustom;
class Node;
class Touch;

/// Base of the listeners an EventDispatcher holds. A listener is registered with one
/// dispatcher at a time; it is removed with removeEventListener, or when its node dies.
class EventListener {
public:
    enum class Type { Custom, TouchOneByOne };

    virtual ~EventListener() = default;
    Type getType() const { return m_type; }
    /// A disabled listener stays registered but receives nothing.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    bool isRegistered() const { return m_registered; }
    /// The node it is bound to (touch) or owned by (custom); nullptr for none.
    Node* getNode() const { return m_node; }
    int getFixedPriority() const { return m_priority; }

protected:
    explicit EventListener(Type type) : m_type(type) {}

private:
    friend class EventDispatcher;

    Type m_type;
    bool m_enabled = true;
    bool m_registered = false;
    Node* m_node = nullptr;
    int m_priority = 0;
    uint64_t m_order = 0;
};

class EventListenerCustom : public EventListener {
public:
    static std::shared_ptr<EventListenerCustom> create(const std::string& eventName,
                                                       std::function<void(EventCustom*)> callback);
    EventListenerCustom(const std::string& eventName, std::function<void(EventCustom*)> callback)
        : EventListener(Type::Custom), m_eventName(eventName), m_callback(std::move(callback)) {}

    const std::string& getEventName() const { return m_eventName; }

private:
    friend class EventDispatcher;

    std::string m_eventName;
    std::function<void(EventCustom*)> m_callback;
};

/// Receives one touch at a time. A listener whose onTouchBegan answers true claims the touch
/// and then receives its moves and its end or cancel; with swallowing on, a claimed touch goes
/// to no listener below it.
class EventListenerTouchOneByOne : public EventListener {
public:
    static std::shared_ptr<EventListenerTouchOneByOne> create();
    EventListenerTouchOneByOne() : EventListener(Type::TouchOneByOne) {}

    void setSwallowTouches(bool swallow) { m_swallow = swallow; }
    bool isSwallowTouches() const { return m_swallow; }

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

private:
    bool m_swallow = false;
};

}  // namespace vd
