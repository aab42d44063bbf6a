#pragma once

#include "engine/base/Action.h"

#include <memory>
#include <vector>

namespace vd {

/// Runs its actions one after the other. A child that ends inside a tick hands the rest of
/// that tick to the next one, so the total duration is exactly the sum.
class Sequence : public ActionInterval {
public:
    static std::shared_ptr<Sequence> create(std::vector<FiniteTimeActionPtr> actions);
    template <class... A>
    static std::shared_ptr<Sequence> create(std::shared_ptr<A>... actions) {
        return create(std::vector<FiniteTimeActionPtr>{std::move(actions)...});
    }
    explicit Sequence(std::vector<FiniteTimeActionPtr> actions);

    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    void updateAtTime(double time) override;
    std::shared_ptr<Action> clone() const override;

private:
    std::vector<FiniteTimeActionPtr> m_actions;
    std::vector<double> m_starts;
    size_t m_current = 0;
    bool m_currentStarted = false;
};

/// Runs its actions side by side; lasts as long as the longest.
class Spawn : public ActionInterval {
public:
    static std::shared_ptr<Spawn> create(std::vector<FiniteTimeActionPtr> actions);
    template <class... A>
    static std::shared_ptr<Spawn> create(std::shared_ptr<A>... actions) {
        return create(std::vector<FiniteTimeActionPtr>{std::move(actions)...});
    }
    explicit Spawn(std::vector<FiniteTimeActionPtr> actions);

    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    void updateAtTime(double time) override;
    std::shared_ptr<Action> clone() const override;

private:
    std::vector<FiniteTimeActionPtr> m_actions;
    std::vector<bool> m_finished;
};

/// Runs an action `times` times in a row, restarting it from the target's state each time.
class Repeat : public ActionInterval {
public:
    static std::shared_ptr<Repeat> create(FiniteTimeActionPtr action, unsigned int times);
    Repeat(FiniteTimeActionPtr action, unsigned int times);

    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    void updateAtTime(double time) override;
    std::shared_ptr<Action> clone() const override;

private:
    FiniteTimeActionPtr m_inner;
    unsigned int m_times;
    unsigned int m_done = 0;
    bool m_innerRunning = false;
};

/// Runs an action again and again until stopped. An inner action of zero duration runs once
/// per tick.
class RepeatForever : public Action {
public:
    static std::shared_ptr<RepeatForever> create(FiniteTimeActionPtr action);
    explicit RepeatForever(FiniteTimeActionPtr action) : m_inner(std::move(action)) {}

    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;
    bool isDone() const override { return false; }
    std::shared_ptr<Action> clone() const override;

private:
    FiniteTimeActionPtr m_inner;
    double m_time = 0.0;
};

/// Sine ease-in of the inner action's progress: slow start, full speed at the end.
class EaseSineIn : public ActionInterval {
public:
    static std::shared_ptr<EaseSineIn> create(FiniteTimeActionPtr action);
    explicit EaseSineIn(FiniteTimeActionPtr action);

    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;

private:
    FiniteTimeActionPtr m_inner;
};

}  // namespace vd
