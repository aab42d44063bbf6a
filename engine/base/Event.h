#pragma once

#include "engine/base/Touch.h"

#include <string>

namespace vd {

class Node;

class Event {
public:
    enum class Type { Custom, Touch };

    explicit Event(Type type) : m_type(type) {}
    virtual ~Event() = default;

    Type getType() const { return m_type; }
    /// Listeners after the current one do not receive the event.
    void stopPropagation() { m_stopped = true; }
    bool isStopped() const { return m_stopped; }
    /// The node the current listener is bound to or owned by; nullptr for a free listener.
    Node* getCurrentTarget() const { return m_currentTarget; }
    void setCurrentTarget(Node* node) { m_currentTarget = node; }

private:
    Type m_type;
    bool m_stopped = false;
    Node* m_currentTarget = nullptr;
};

/// A named event carrying an optional short text.
class EventCustom : public Event {
public:
    explicit EventCustom(const std::string& name) : Event(Type::Custom), m_name(name) {}
    EventCustom(const std::string& name, const std::string& userData)
        : Event(Type::Custom), m_name(name), m_userData(userData), m_hasUserData(true) {}

    const std::string& getEventName() const { return m_name; }
    /// The text payload; empty when the event carries none.
    const std::string& getUserData() const { return m_userData; }
    bool hasUserData() const { return m_hasUserData; }

private:
    std::string m_name;
    std::string m_userData;
    bool m_hasUserData = false;
};

class EventTouch : public Event {
public:
    EventTouch(TouchPhase phase, Touch* touch) : Event(Type::Touch), m_phase(phase), m_touch(touch) {}
    TouchPhase getPhase() const { return m_phase; }
    Touch* getTouch() const { return m_touch; }

private:
    TouchPhase m_phase;
    Touch* m_touch;
};

}  // namespace vd
