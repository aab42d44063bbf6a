/*
 * Turns elapsed time into the progress that update receives. startWithTarget must precede step,
 * since it resets the elapsed time or the done flag and so lets an action run again.
 */
#include "engine/base/Action.h"

namespace vd {

void Action::startWithTarget(Node* target) {
    m_target = target;
}

void Action::stop() {
    m_target = nullptr;
}

void FiniteTimeAction::updateAtTime(double time) {
    // Catches a zero duration before the division; with duration 2.5, a time of 2.4999995 already
    // gives exactly 1.
    if (m_duration <= 0.0 || time + kActionTimeEpsilon >= m_duration) {
        update(1.0f);
    } else {
        update(time <= 0.0 ? 0.0f : static_cast<float>(time / m_duration));
    }
}

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_elapsed = 0.0;
}

void ActionInterval::step(float dt) {
    m_elapsed += dt;
    updateAtTime(m_elapsed);
}

bool ActionInterval::isDone() const {
    return m_elapsed + kActionTimeEpsilon >= m_duration;
}

void ActionInstant::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_done = false;
}

void ActionInstant::step(float /*dt*/) {
    if (!m_done) {
        m_done = true;
        update(1.0f);
    }
}

}  // namespace vd
