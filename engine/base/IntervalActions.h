/*
 * Declares actions that change one property of a node over a duration, and one that leaves the
 * node alone. MoveBy and ScaleBy inherit the stepping of MoveTo and ScaleTo and replace the end
 * value at each start, while FadeIn and FadeOut are FadeTo with a fixed end. RotateBy and RotateTo
 * are independent of each other. An action keeps its start values in itself, so use clone to run
 * the same tween on several nodes at once.
 */
#pragma once

#include "engine/base/Action.h"
#include "engine/base/Geometry.h"

#include <cstdint>
#include <memory>

namespace vd {

/// The plain tweens. Start values are taken when the action starts; the last step sets the
/// end value exactly.

class MoveTo : public ActionInterval {
public:
    static std::shared_ptr<MoveTo> create(float duration, const Vec2& position);
    MoveTo(float duration, const Vec2& position) : ActionInterval(duration), m_end(position) {}
    void startWithTarget(Node* target) override;
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;

protected:
    // Overwritten at each start, so a rerun begins from the node's position at that moment.
    Vec2 m_start;
    // Not const, because MoveBy recomputes it at each start.
    Vec2 m_end;
};

// Moves by an offset from the position at the start; two of them run one after the other add up.
class MoveBy : public MoveTo {
public:
    static std::shared_ptr<MoveBy> create(float duration, const Vec2& delta);
    // The zero end point is a placeholder until startWithTarget knows the start.
    MoveBy(float duration, const Vec2& delta) : MoveTo(duration, Vec2()), m_delta(delta) {}
    void startWithTarget(Node* target) override;
    std::shared_ptr<Action> clone() const override;

private:
    // Kept apart from m_end, which holds an absolute position once started, so restarts and clones
    // still have the original offset.
    Vec2 m_delta;
};

// Brings each axis to its own final scale, whatever the scale was before.
class ScaleTo : public ActionInterval {
public:
    static std::shared_ptr<ScaleTo> create(float duration, float scale);
    static std::shared_ptr<ScaleTo> create(float duration, float scaleX, float scaleY);
    ScaleTo(float duration, float scaleX, float scaleY)
        : ActionInterval(duration), m_endX(scaleX), m_endY(scaleY) {}
    void startWithTarget(Node* target) override;
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;

protected:
    float m_startX = 1.0f, m_startY = 1.0f;
    float m_endX, m_endY;
};

/// Multiplies the scale the node has when the action starts.
class ScaleBy : public ScaleTo {
public:
    static std::shared_ptr<ScaleBy> create(float duration, float factor);
    static std::shared_ptr<ScaleBy> create(float duration, float factorX, float factorY);
    // The base gets 1 and 1 as placeholders; startWithTarget replaces them with start scale times
    // factor.
    ScaleBy(float duration, float factorX, float factorY)
        : ScaleTo(duration, 1.0f, 1.0f), m_factorX(factorX), m_factorY(factorY) {}
    void startWithTarget(Node* target) override;
    std::shared_ptr<Action> clone() const override;

private:
    float m_factorX, m_factorY;
};

// Fades from the current opacity to a given one, where 0 is the lowest value and 255 the highest.
class FadeTo : public ActionInterval {
public:
    static std::shared_ptr<FadeTo> create(float duration, uint8_t opacity);
    FadeTo(float duration, uint8_t opacity) : ActionInterval(duration), m_end(opacity) {}
    void startWithTarget(Node* target) override;
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;

protected:
    // Converted to float for the blend, so fading down, say from 200 to 50, works the same way as
    // fading up.
    uint8_t m_start = 255;
    uint8_t m_end;
};

// Fades up to 255 from the opacity at the start. It does not set 0 first, so a node already at 255
// shows no change; set the opacity to 0 beforehand for a full fade.
class FadeIn : public FadeTo {
public:
    static std::shared_ptr<FadeIn> create(float duration);
    explicit FadeIn(float duration) : FadeTo(duration, 255) {}
    std::shared_ptr<Action> clone() const override;
};

// Fades down to 0. It changes the opacity alone and does not remove the node from its parent.
class FadeOut : public FadeTo {
public:
    static std::shared_ptr<FadeOut> create(float duration);
    explicit FadeOut(float duration) : FadeTo(duration, 0) {}
    std::shared_ptr<Action> clone() const override;
};

/// Turns by `degrees` (clockwise) from the rotation at start.
class RotateBy : public ActionInterval {
public:
    static std::shared_ptr<RotateBy> create(float duration, float degrees);
    RotateBy(float duration, float degrees) : ActionInterval(duration), m_delta(degrees) {}
    void startWithTarget(Node* target) override;
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;

private:
    float m_start = 0.0f;
    // Signed: a negative value turns the other way, and values beyond 360 give more than one turn.
    float m_delta;
};

// Turns to an absolute angle. The sign of end minus start sets the direction, so from 0 a target
// of 270 turns clockwise by 270, not back by 90.
class RotateTo : public ActionInterval {
public:
    static std::shared_ptr<RotateTo> create(float duration, float degrees);
    RotateTo(float duration, float degrees) : ActionInterval(duration), m_end(degrees) {}
    void startWithTarget(Node* target) override;
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;

private:
    float m_start = 0.0f;
    float m_end;
};

/// Turns the node about its vertical axis from one angle to another (Node::setFlipYAngle),
/// the 3-D flip of cards and badges.
class FlipY3D : public ActionInterval {
public:
    static std::shared_ptr<FlipY3D> create(float duration, float fromDegrees, float toDegrees);
    FlipY3D(float duration, float fromDegrees, float toDegrees)
        : ActionInterval(duration), m_from(fromDegrees), m_to(toDegrees) {}
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;

private:
    // Both are fixed at creation, so there is no start value to capture and no startWithTarget
    // override.
    float m_from, m_to;
};

// Lets its duration pass without changing the target.
class DelayTime : public ActionInterval {
public:
    static std::shared_ptr<DelayTime> create(float duration);
    explicit DelayTime(float duration) : ActionInterval(duration) {}
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;
};

}  // namespace vd
