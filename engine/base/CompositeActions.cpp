/*
 * Builds larger actions out of smaller ones by starting, feeding and stopping the inner actions at
 * the right moments. Sequence, Spawn and Repeat turn progress into seconds and do their work in
 * updateAtTime, where each inner action that ends is first given its exact full duration and then
 * stopped. RepeatForever keeps its own clock in step instead, and EaseSineIn only bends the
 * progress it passes on. Each run must begin with startWithTarget, which resets the bookkeeping
 * that stop and the updates rely on.
 */
#include "engine/base/CompositeActions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vd {

namespace {

double sumDurations(const std::vector<FiniteTimeActionPtr>& actions) {
    double total = 0.0;
    for (const auto& a : actions) {
        total += a->getDuration();
    }
    return total;
}

double maxDuration(const std::vector<FiniteTimeActionPtr>& actions) {
    double longest = 0.0;
    for (const auto& a : actions) {
        longest = std::max(longest, a->getDuration());
    }
    return longest;
}

// The constructors filter their lists through this, so the loops over m_actions can use every
// entry without a null check.
std::vector<FiniteTimeActionPtr> withoutNulls(std::vector<FiniteTimeActionPtr> actions) {
    const auto before = actions.size();
    actions.erase(std::remove(actions.begin(), actions.end(), nullptr), actions.end());
    if (actions.size() != before) {
        std::fprintf(stderr, "vd: composite action given an empty action; it is skipped\n");
    }
    return actions;
}

std::vector<FiniteTimeActionPtr> cloneAll(const std::vector<FiniteTimeActionPtr>& actions) {
    std::vector<FiniteTimeActionPtr> out;
    out.reserve(actions.size());
    for (const auto& a : actions) {
        // The cast is unchecked: the clone of a finite action must itself be a finite action.
        out.push_back(std::static_pointer_cast<FiniteTimeAction>(a->clone()));
    }
    return out;
}

}  // namespace

std::shared_ptr<Sequence> Sequence::create(std::vector<FiniteTimeActionPtr> actions) {
    return std::make_shared<Sequence>(std::move(actions));
}

Sequence::Sequence(std::vector<FiniteTimeActionPtr> actions) : ActionInterval(0.0) {
    m_actions = withoutNulls(std::move(actions));
    m_duration = sumDurations(m_actions);
    double start = 0.0;
    // Each start is the sum of the durations before it: lengths 0.5, 0 and 1 give starts 0, 0.5
    // and 0.5.
    for (const auto& a : m_actions) {
        m_starts.push_back(start);
        start += a->getDuration();
    }
}

void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_current = 0;
    m_currentStarted = false;
}

void Sequence::stop() {
    // A child that ran to its end was already stopped in updateAtTime, which cleared the flag, so
    // it is not stopped a second time here.
    if (m_currentStarted && m_current < m_actions.size()) {
        m_actions[m_current]->stop();
    }
    m_currentStarted = false;
    ActionInterval::stop();
}

void Sequence::update(float t) {
    // The end uses m_duration itself, so rounding in the product cannot leave the last child
    // unfinished.
    updateAtTime(t >= 1.0f ? m_duration : t * m_duration);
}

void Sequence::updateAtTime(double time) {
    // One call may pass through several children. With lengths 0.5, 0 and 1 and time 0.7, the
    // first is finished, the second starts and ends at once, and the third starts and receives
    // 0.2.
    while (m_current < m_actions.size()) {
        FiniteTimeAction* child = m_actions[m_current].get();
        const double start = m_starts[m_current];
        const double end = start + child->getDuration();
        if (!m_currentStarted) {
            if (time + kActionTimeEpsilon < start) {
                return;
            }
            child->startWithTarget(m_target);
            m_currentStarted = true;
        }
        if (time + kActionTimeEpsilon >= end) {
            // A late tick must still leave the child in its exact final state before the next one
            // starts from it.
            child->updateAtTime(child->getDuration());
            child->stop();
            ++m_current;
            m_currentStarted = false;
            continue;
        }
        child->updateAtTime(time - start);
        return;
    }
}

std::shared_ptr<Action> Sequence::clone() const {
    return create(cloneAll(m_actions));
}

std::shared_ptr<Spawn> Spawn::create(std::vector<FiniteTimeActionPtr> actions) {
    return std::make_shared<Spawn>(std::move(actions));
}

Spawn::Spawn(std::vector<FiniteTimeActionPtr> actions) : ActionInterval(0.0) {
    m_actions = withoutNulls(std::move(actions));
    m_duration = maxDuration(m_actions);
    // Runs parallel to m_actions; a true entry keeps that child from being updated or stopped
    // again.
    m_finished.assign(m_actions.size(), false);
}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    for (size_t i = 0; i < m_actions.size(); ++i) {
        m_actions[i]->startWithTarget(target);
        m_finished[i] = false;
    }
}

void Spawn::stop() {
    for (size_t i = 0; i < m_actions.size(); ++i) {
        // Children that ended earlier were stopped then, and a child without a target has nothing
        // to stop.
        if (!m_finished[i] && m_actions[i]->getTarget()) {
            m_actions[i]->stop();
        }
        m_finished[i] = true;
    }
    ActionInterval::stop();
}

void Spawn::update(float t) {
    updateAtTime(t >= 1.0f ? m_duration : t * m_duration);
}

void Spawn::updateAtTime(double time) {
    for (size_t i = 0; i < m_actions.size(); ++i) {
        if (m_finished[i]) {
            continue;
        }
        FiniteTimeAction* child = m_actions[i].get();
        // Each child ends at its own length: with lengths 0.5 and 1, time 0.7 finishes the first
        // at 0.5 and gives 0.7 to the second.
        if (time + kActionTimeEpsilon >= child->getDuration()) {
            child->updateAtTime(child->getDuration());
            child->stop();
            m_finished[i] = true;
        } else {
            child->updateAtTime(time);
        }
    }
}

std::shared_ptr<Action> Spawn::clone() const {
    return create(cloneAll(m_actions));
}

std::shared_ptr<Repeat> Repeat::create(FiniteTimeActionPtr action, unsigned int times) {
    return std::make_shared<Repeat>(std::move(action), times);
}

Repeat::Repeat(FiniteTimeActionPtr action, unsigned int times)
    : ActionInterval(action ? action->getDuration() * times : 0.0), m_inner(std::move(action)), m_times(times) {
    if (!m_inner) {
        std::fprintf(stderr, "vd: Repeat given an empty action; it does nothing\n");
        // With zero times the loop in updateAtTime does not run and the null inner action is never
        // reached.
        m_times = 0;
    }
}

void Repeat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_done = 0;
    m_innerRunning = false;
}

void Repeat::stop() {
    if (m_innerRunning) {
        m_inner->stop();
        m_innerRunning = false;
    }
    ActionInterval::stop();
}

void Repeat::update(float t) {
    updateAtTime(t >= 1.0f ? m_duration : t * m_duration);
}

void Repeat::updateAtTime(double time) {
    const double each = m_times ? m_inner->getDuration() : 0.0;
    while (m_done < m_times) {
        if (!m_innerRunning) {
            m_inner->startWithTarget(m_target);
            m_innerRunning = true;
        }
        // The end of the current round, counted from the start of the whole action. For 3 rounds
        // of 0.5 s, a first call with time 1.2 completes two rounds and passes 0.2 to the third.
        const double end = each * (m_done + 1);
        if (time + kActionTimeEpsilon >= end) {
            m_inner->updateAtTime(each);
            m_inner->stop();
            m_innerRunning = false;
            ++m_done;
            continue;
        }
        m_inner->updateAtTime(time - each * m_done);
        return;
    }
}

std::shared_ptr<Action> Repeat::clone() const {
    return create(m_inner ? std::static_pointer_cast<FiniteTimeAction>(m_inner->clone()) : nullptr, m_times);
}

std::shared_ptr<RepeatForever> RepeatForever::create(FiniteTimeActionPtr action) {
    // Callers must be ready for a null result; the other methods use the inner action without
    // checking it.
    if (!action) {
        std::fprintf(stderr, "vd: RepeatForever given an empty action\n");
        return nullptr;
    }
    return std::make_shared<RepeatForever>(std::move(action));
}

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_time = 0.0;
    m_inner->startWithTarget(target);
}

void RepeatForever::stop() {
    if (m_inner->getTarget()) {
        m_inner->stop();
    }
    Action::stop();
}

void RepeatForever::step(float dt) {
    m_time += dt;
    const double each = m_inner->getDuration();
    // Subtracting such a short length would hardly move the clock, or not at all for zero, so the
    // catch-up loop below could not finish.
    if (each <= kActionTimeEpsilon) {
        m_inner->updateAtTime(0.0);
        m_inner->stop();
        m_inner->startWithTarget(m_target);
        m_time = 0.0;
        return;
    }
    // Catches up on whole rounds and keeps the remainder: a length of 0.5 with the clock at 1.2
    // restarts the inner action twice and leaves 0.2.
    while (m_time + kActionTimeEpsilon >= each) {
        m_inner->updateAtTime(each);
        m_inner->stop();
        m_inner->startWithTarget(m_target);
        m_time -= each;
    }
    // The tolerance can end a round slightly early, which leaves the clock just below zero.
    m_inner->updateAtTime(std::max(0.0, m_time));
}

void RepeatForever::update(float t) {
    m_inner->update(t);
}

std::shared_ptr<Action> RepeatForever::clone() const {
    return create(std::static_pointer_cast<FiniteTimeAction>(m_inner->clone()));
}

std::shared_ptr<EaseSineIn> EaseSineIn::create(FiniteTimeActionPtr action) {
    if (!action) {
        std::fprintf(stderr, "vd: EaseSineIn given an empty action\n");
        return nullptr;
    }
    return std::make_shared<EaseSineIn>(std::move(action));
}

// Needs a non-null action, since its duration is read before it is moved into m_inner.
EaseSineIn::EaseSineIn(FiniteTimeActionPtr action)
    : ActionInterval(action->getDuration()), m_inner(std::move(action)) {}

void EaseSineIn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_inner->startWithTarget(target);
}

void EaseSineIn::stop() {
    if (m_inner->getTarget()) {
        m_inner->stop();
    }
    ActionInterval::stop();
}

void EaseSineIn::update(float t) {
    constexpr double kHalfPi = 1.57079632679489661923;
    // Halfway through, the inner action is at 1 - cos(45 degrees), about 0.29. From 1 on the value
    // is fixed, because the curve would otherwise climb past 1.
    m_inner->update(t >= 1.0f ? 1.0f : static_cast<float>(1.0 - std::cos(t * kHalfPi)));
}

std::shared_ptr<Action> EaseSineIn::clone() const {
    return create(std::static_pointer_cast<FiniteTimeAction>(m_inner->clone()));
}

}  // namespace vd
