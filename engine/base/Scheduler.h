#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vd {

/// Repeat count meaning "until unscheduled".
inline constexpr unsigned int kRepeatForever = std::numeric_limits<unsigned int>::max();

/// Timers and per-frame steps, driven by Director::tick. A target is any address that
/// identifies the owner (a node, a service); timers are keyed by (key, target).
///
/// Timing: a timer with interval > 0 catches up, firing once for each whole interval that has
/// elapsed (so a 0.1 s timer fires six times over a 0.6 s frame) and passing the interval as
/// its dt; a timer with interval 0 fires once per tick with the frame's dt. Times compare with
/// a tolerance of 1e-6 s, so sixty 1/60 s ticks make exactly one second.
///
/// Re-entrancy: callbacks may schedule and unschedule anything, themselves included. A timer
/// or step added during a tick first runs in the next tick; one removed during a tick does not
/// run again, and its callback object is destroyed only after the tick's loop.
///
/// Main thread only.
class Scheduler {
public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    /// `repeat` n gives n + 1 calls; the first call comes `delay` seconds after scheduling
    /// (or after `interval` when delay is 0). An existing (key, target) is replaced.
    void schedule(std::function<void(float)> callback, void* target, float interval, unsigned int repeat,
                  float delay, bool paused, const std::string& key);
    /// Repeats for ever, no delay.
    void schedule(std::function<void(float)> callback, void* target, float interval, bool paused,
                  const std::string& key);
    void unschedule(const std::string& key, void* target);
    /// Removes the target's timers and its per-frame step, and forgets that it was paused.
    void unscheduleAllForTarget(void* target);
    bool isScheduled(const std::string& key, void* target) const;

    /// `step` runs every tick, lower priority first, equal priorities in the order scheduled.
    /// A target has at most one step: scheduling again replaces it.
    void scheduleUpdate(void* target, int priority, std::function<void(float)> step);
    void unscheduleUpdate(void* target);
    bool isUpdateScheduled(void* target) const;

    /// A paused target keeps its timers but they do not advance; timers scheduled for it while
    /// it is paused start paused.
    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target) const;

    /// Drops everything (tests and Director::reset).
    void unscheduleAll();

    /// Advances timers, then per-frame steps. Called by Director::tick.
    void update(float dt);

    size_t timerCount() const;

private:
    struct Timer;
    struct Step;

    void collect();
    void mergePendingSteps();
    Timer* findTimer(const std::string& key, void* target) const;

    std::vector<std::unique_ptr<Timer>> m_timers;
    std::vector<std::unique_ptr<Step>> m_steps;
    std::vector<std::unique_ptr<Step>> m_pendingSteps;
    std::vector<void*> m_pausedTargets;
    // Dead entries wait here so that their callbacks are destroyed outside any loop.
    std::vector<std::unique_ptr<Timer>> m_deadTimers;
    std::vector<std::unique_ptr<Step>> m_deadSteps;
    bool m_updating = false;
    bool m_collecting = false;
    bool m_hasDead = false;
    unsigned long long m_stepOrder = 0;
};

}  // namespace vd
