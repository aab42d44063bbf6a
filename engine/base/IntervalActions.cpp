/*
 * Tweens that move, scale, fade, rotate and flip a node. Where a tween begins from the node's own
 * state, startWithTarget records that state and must run before update. Each update computes its
 * value afresh from the fixed start and end for progress t, so rounding does not build up from
 * step to step. Each clone is rebuilt from the creation arguments and carries over neither a
 * captured start value nor the target.
 */
#include "engine/base/IntervalActions.h"

#include "engine/base/Node.h"

#include <cmath>

namespace vd {

namespace {

// From t = 1 on, returns b itself, because a + (b - a) can miss b by a rounding error. Values of t
// below 0 are not held back: lerp(10, 20, -0.5) gives 5.
float lerp(float a, float b, float t) {
    return t >= 1.0f ? b : a + (b - a) * t;
}

}  // namespace

std::shared_ptr<MoveTo> MoveTo::create(float duration, const Vec2& position) {
    return std::make_shared<MoveTo>(duration, position);
}

// The target is read without a null check, so it must be a live node.
void MoveTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getPosition();
}

void MoveTo::update(float t) {
    if (m_target) {
        m_target->setPosition(Vec2(lerp(m_start.x, m_end.x, t), lerp(m_start.y, m_end.y, t)));
    }
}

std::shared_ptr<Action> MoveTo::clone() const {
    return create(static_cast<float>(m_duration), m_end);
}

std::shared_ptr<MoveBy> MoveBy::create(float duration, const Vec2& delta) {
    return std::make_shared<MoveBy>(duration, delta);
}

void MoveBy::startWithTarget(Node* target) {
    MoveTo::startWithTarget(target);
    // Must follow the base call, which captures m_start. From (10, 5) with a delta of (3, -2) the
    // end is (13, 3), and the inherited update tweens towards it. Starting again from there moves
    // the node by the same delta once more.
    m_end = m_start + m_delta;
}

// Passes the delta and not m_end, so the copy works out its own end from wherever its target
// stands. The inherited clone would give a MoveTo with a fixed end.
std::shared_ptr<Action> MoveBy::clone() const {
    return create(static_cast<float>(m_duration), m_delta);
}

std::shared_ptr<ScaleTo> ScaleTo::create(float duration, float scale) {
    return std::make_shared<ScaleTo>(duration, scale, scale);
}

std::shared_ptr<ScaleTo> ScaleTo::create(float duration, float scaleX, float scaleY) {
    return std::make_shared<ScaleTo>(duration, scaleX, scaleY);
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_startX = target->getScaleX();
    m_startY = target->getScaleY();
}

void ScaleTo::update(float t) {
    if (m_target) {
        m_target->setScaleX(lerp(m_startX, m_endX, t));
        m_target->setScaleY(lerp(m_startY, m_endY, t));
    }
}

std::shared_ptr<Action> ScaleTo::clone() const {
    return create(static_cast<float>(m_duration), m_endX, m_endY);
}

std::shared_ptr<ScaleBy> ScaleBy::create(float duration, float factor) {
    return std::make_shared<ScaleBy>(duration, factor, factor);
}

std::shared_ptr<ScaleBy> ScaleBy::create(float duration, float factorX, float factorY) {
    return std::make_shared<ScaleBy>(duration, factorX, factorY);
}

void ScaleBy::startWithTarget(Node* target) {
    ScaleTo::startWithTarget(target);
    // Needs the start scale that the base call has just read: a scale of 2 with a factor of 1.5
    // ends at 3. An axis that starts at 0 stays at 0 whatever the factor.
    m_endX = m_startX * m_factorX;
    m_endY = m_startY * m_factorY;
}

std::shared_ptr<Action> ScaleBy::clone() const {
    return create(static_cast<float>(m_duration), m_factorX, m_factorY);
}

std::shared_ptr<FadeTo> FadeTo::create(float duration, uint8_t opacity) {
    return std::make_shared<FadeTo>(duration, opacity);
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getOpacity();
}

void FadeTo::update(float t) {
    if (m_target) {
        const float value = lerp(m_start, m_end, t);
        // Rounds to the nearest step, since a bare cast would cut the fraction off: 255 to 0 at t
        // = 0.5 is 127.5 and becomes 128. For t from 0 up the blend stays within 0 to 255, so it
        // fits the cast.
        m_target->setOpacity(static_cast<uint8_t>(std::lround(value)));
    }
}

std::shared_ptr<Action> FadeTo::clone() const {
    return create(static_cast<float>(m_duration), m_end);
}

std::shared_ptr<FadeIn> FadeIn::create(float duration) {
    return std::make_shared<FadeIn>(duration);
}

std::shared_ptr<Action> FadeIn::clone() const {
    return create(static_cast<float>(m_duration));
}

std::shared_ptr<FadeOut> FadeOut::create(float duration) {
    return std::make_shared<FadeOut>(duration);
}

std::shared_ptr<Action> FadeOut::clone() const {
    return create(static_cast<float>(m_duration));
}

std::shared_ptr<RotateBy> RotateBy::create(float duration, float degrees) {
    return std::make_shared<RotateBy>(duration, degrees);
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getRotation();
}

void RotateBy::update(float t) {
    if (m_target) {
        // The end is start plus delta with no wrap at 360, so full turns are kept: from 30 with a
        // delta of 720, the halfway value is 390.
        m_target->setRotation(lerp(m_start, m_start + m_delta, t));
    }
}

std::shared_ptr<Action> RotateBy::clone() const {
    return create(static_cast<float>(m_duration), m_delta);
}

std::shared_ptr<RotateTo> RotateTo::create(float duration, float degrees) {
    return std::make_shared<RotateTo>(duration, degrees);
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getRotation();
}

void RotateTo::update(float t) {
    if (m_target) {
        // Blends the plain numbers and does not look for the shorter way round: from 350 to 10 the
        // halfway value is 180, a turn back through 340 degrees.
        m_target->setRotation(lerp(m_start, m_end, t));
    }
}

std::shared_ptr<Action> RotateTo::clone() const {
    return create(static_cast<float>(m_duration), m_end);
}

std::shared_ptr<FlipY3D> FlipY3D::create(float duration, float fromDegrees, float toDegrees) {
    return std::make_shared<FlipY3D>(duration, fromDegrees, toDegrees);
}

void FlipY3D::update(float t) {
    if (m_target) {
        // Both angles come from the caller, so the first step overwrites whatever flip angle the
        // node had.
        m_target->setFlipYAngle(lerp(m_from, m_to, t));
    }
}

std::shared_ptr<Action> FlipY3D::clone() const {
    return create(static_cast<float>(m_duration), m_from, m_to);
}

std::shared_ptr<DelayTime> DelayTime::create(float duration) {
    return std::make_shared<DelayTime>(duration);
}

void DelayTime::update(float /*t*/) {}

std::shared_ptr<Action> DelayTime::clone() const {
    return create(static_cast<float>(m_duration));
}

}  // namespace vd
