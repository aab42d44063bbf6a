#pragma once

#include <memory>

namespace vd {

class Node;

/// Durations compare with this tolerance, so that 150 ticks of 1/60 s make exactly 2.5 s.
inline constexpr double kActionTimeEpsilon = 1e-6;

/// Something a node does over time. Run it with Node::runAction; the action manager owns it
/// from then on and steps it once per tick. An action runs on one node at a time.
class Action {
public:
    virtual ~Action() = default;

    /// Captures the target's starting values; called by runAction (or by a composite).
    virtual void startWithTarget(Node* target);
    /// Called once when the action ends or is stopped; the target is forgotten. It must not
    /// touch the target, which may already be gone.
    virtual void stop();
    /// Advances by `dt` seconds of virtual time.
    virtual void step(float dt) = 0;
    /// Applies the state at progress `t` in [0, 1].
    virtual void update(float t) = 0;
    virtual bool isDone() const = 0;
    /// A fresh, unstarted copy.
    virtual std::shared_ptr<Action> clone() const = 0;

    Node* getTarget() const { return m_target; }
    void setTag(int tag) { m_tag = tag; }
    int getTag() const { return m_tag; }

protected:
    Node* m_target = nullptr;
    int m_tag = -1;
};

/// An action with a known duration.
class FiniteTimeAction : public Action {
public:
    double getDuration() const { return m_duration; }
    /// Applies the state at `time` seconds since start, clamped to the duration; composites
    /// override it to pass exact times to their children.
    virtual void updateAtTime(double time);

protected:
    explicit FiniteTimeAction(double duration) : m_duration(duration > 0.0 ? duration : 0.0) {}
    double m_duration;
};

/// An action spread over its duration. Time is kept in double; the last step applies
/// progress exactly 1, so end values are exact.
class ActionInterval : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override;
    double getElapsed() const { return m_elapsed; }

protected:
    explicit ActionInterval(double duration) : FiniteTimeAction(duration) {}
    double m_elapsed = 0.0;
};

/// An action that happens at once, in the tick it is reached.
class ActionInstant : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return m_done; }

protected:
    ActionInstant() : FiniteTimeAction(0.0) {}
    bool m_done = false;
};

using ActionPtr = std::shared_ptr<Action>;
using FiniteTimeActionPtr = std::shared_ptr<FiniteTimeAction>;

}  // namespace vd
