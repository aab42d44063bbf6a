/*
 * Holds one finger's id with its start, previous and current points, which coincide until moveTo
 * first shifts the last two.
 */
#pragma once

#include "engine/base/Geometry.h"

namespace vd {

enum class TouchPhase { Began, Moved, Ended, Cancelled };

/// One finger on the screen, in design coordinates (origin at the lower-left corner).
class Touch {
public:
    Touch() = default;
    Touch(int id, const Vec2& location) : m_id(id), m_start(location), m_previous(location), m_location(location) {}

    int getId() const { return m_id; }
    const Vec2& getLocation() const { return m_location; }
    const Vec2& getPreviousLocation() const { return m_previous; }
    const Vec2& getStartLocation() const { return m_start; }
    Vec2 getDelta() const { return m_location - m_previous; }

    // The old location must be saved before it is overwritten, or getDelta would give zero. Moving
    // from (10, 10) to (13, 14) gives (3, 4).
    void moveTo(const Vec2& location) {
        m_previous = m_location;
        m_location = location;
    }

private:
    int m_id = 0;
    Vec2 m_start;
    Vec2 m_previous;
    Vec2 m_location;
};

}  // namespace vd
