/*
 * Runs keyed timers and per-frame steps for targets known only by address. A tick advances the
 * timers first, then calls the steps by rising priority. Removal only marks an entry dead; collect
 * frees it outside the tick, so callbacks may schedule and unschedule while the lists are walked.
 * New steps wait in m_pendingSteps until the tick ends. Paused targets are also remembered apart
 * from their entries, so that whatever is scheduled for them later starts paused.
 */
#include "engine/base/Scheduler.h"

#include <algorithm>

namespace vd {

namespace {

// Seconds of slack for rounding: frame times that add up to 0.9999999 still fire a 1.0 timer now
// instead of a frame late.
constexpr double kTimeEpsilon = 1e-6;

// Order-keeping compaction that allocates only if `dead` outgrows its reserve.
template <class T>
void moveDead(std::vector<std::unique_ptr<T>>& live, std::vector<std::unique_ptr<T>>& dead) {
    // The next slot to fill. For live A, dead B, live C, B moves to `dead`, C to slot 1, and the
    // list shrinks to 2.
    size_t kept = 0;
    for (size_t i = 0; i < live.size(); ++i) {
        if (live[i]->dead) {
            dead.push_back(std::move(live[i]));
        } else {
            if (kept != i) {
                live[kept] = std::move(live[i]);
            }
            ++kept;
        }
    }
    // Cuts off only emptied pointers, so no callback is destroyed here.
    live.resize(kept);
}

}  // namespace

// `elapsed` counts towards the delay first and then towards each interval. `executed` counts calls
// against `repeat`. Once set, `dead` stays set.
struct Scheduler::Timer {
    std::function<void(float)> callback;
    void* target = nullptr;
    std::string key;
    double interval = 0.0;
    double delay = 0.0;
    double elapsed = 0.0;
    unsigned int repeat = 0;
    unsigned int executed = 0;
    bool waitingForDelay = false;
    bool paused = false;
    bool dead = false;
};

struct Scheduler::Step {
    std::function<void(float)> step;
    void* target = nullptr;
    int priority = 0;
    // Breaks ties, so that steps of equal priority run in the order they were scheduled.
    unsigned long long order = 0;
    bool paused = false;
    bool dead = false;
};

Scheduler::Scheduler() {
    // Room for the usual load, so that removing entries during a tick never allocates.
    m_deadTimers.reserve(64);
    m_deadSteps.reserve(64);
    m_pendingSteps.reserve(16);
}

Scheduler::~Scheduler() = default;

Scheduler::Timer* Scheduler::findTimer(const std::string& key, void* target) const {
    for (const auto& t : m_timers) {
        // During a tick a replaced timer is still listed under the same key; skipping the dead
        // leaves at most one match.
        if (!t->dead && t->target == target && t->key == key) {
            return t.get();
        }
    }
    return nullptr;
}

void Scheduler::schedule(std::function<void(float)> callback, void* target, float interval,
                         unsigned int repeat, float delay, bool paused, const std::string& key) {
    if (!callback) {
        return;
    }
    if (Timer* old = findTimer(key, target)) {
        old->dead = true;
        m_hasDead = true;
    }
    auto timer = std::make_unique<Timer>();
    timer->callback = std::move(callback);
    timer->target = target;
    timer->key = key;
    timer->interval = std::max(0.0f, interval);
    timer->delay = std::max(0.0f, delay);
    timer->waitingForDelay = delay > 0.0f;
    timer->repeat = repeat;
    timer->paused = paused || isTargetPaused(target);
    m_timers.push_back(std::move(timer));
    // Comes last: freeing a replaced callback can call back into the scheduler, which must already
    // hold the new timer.
    collect();
}

void Scheduler::schedule(std::function<void(float)> callback, void* target, float interval, bool paused,
                         const std::string& key) {
    schedule(std::move(callback), target, interval, kRepeatForever, 0.0f, paused, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    if (Timer* t = findTimer(key, target)) {
        t->dead = true;
        m_hasDead = true;
        collect();
    }
}

void Scheduler::unscheduleAllForTarget(void* target) {
    for (auto& t : m_timers) {
        if (t->target == target && !t->dead) {
            t->dead = true;
            m_hasDead = true;
        }
    }
    for (auto* list : {&m_steps, &m_pendingSteps}) {
        for (auto& s : *list) {
            if (s->target == target && !s->dead) {
                s->dead = true;
                m_hasDead = true;
            }
        }
    }
    // A later object may get the same address and would otherwise start out paused.
    m_pausedTargets.erase(std::remove(m_pausedTargets.begin(), m_pausedTargets.end(), target),
                          m_pausedTargets.end());
    collect();
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
    return findTimer(key, target) != nullptr;
}

void Scheduler::scheduleUpdate(void* target, int priority, std::function<void(float)> step) {
    if (!step) {
        return;
    }
    unscheduleUpdate(target);
    auto entry = std::make_unique<Step>();
    entry->step = std::move(step);
    entry->target = target;
    entry->priority = priority;
    entry->order = m_stepOrder++;
    entry->paused = isTargetPaused(target);
    m_pendingSteps.push_back(std::move(entry));
    // Inserting by priority during a tick would shift the entries that update walks by index.
    if (!m_updating) {
        mergePendingSteps();
    }
}

void Scheduler::unscheduleUpdate(void* target) {
    bool found = false;
    for (auto* list : {&m_steps, &m_pendingSteps}) {
        for (auto& s : *list) {
            if (s->target == target && !s->dead) {
                s->dead = true;
                found = true;
            }
        }
    }
    if (found) {
        m_hasDead = true;
        collect();
    }
}

bool Scheduler::isUpdateScheduled(void* target) const {
    for (const auto* list : {&m_steps, &m_pendingSteps}) {
        for (const auto& s : *list) {
            if (s->target == target && !s->dead) {
                return true;
            }
        }
    }
    return false;
}

void Scheduler::pauseTarget(void* target) {
    // Pauses do not nest: a target is listed once, and a single resume undoes any number of
    // pauses.
    if (!isTargetPaused(target)) {
        m_pausedTargets.push_back(target);
    }
    for (auto& t : m_timers) {
        if (t->target == target) {
            t->paused = true;
        }
    }
    for (auto* list : {&m_steps, &m_pendingSteps}) {
        for (auto& s : *list) {
            if (s->target == target) {
                s->paused = true;
            }
        }
    }
}

void Scheduler::resumeTarget(void* target) {
    m_pausedTargets.erase(std::remove(m_pausedTargets.begin(), m_pausedTargets.end(), target),
                          m_pausedTargets.end());
    for (auto& t : m_timers) {
        if (t->target == target) {
            t->paused = false;
        }
    }
    for (auto* list : {&m_steps, &m_pendingSteps}) {
        for (auto& s : *list) {
            if (s->target == target) {
                s->paused = false;
            }
        }
    }
}

bool Scheduler::isTargetPaused(void* target) const {
    return std::find(m_pausedTargets.begin(), m_pausedTargets.end(), target) != m_pausedTargets.end();
}

void Scheduler::unscheduleAll() {
    for (auto& t : m_timers) {
        t->dead = true;
    }
    for (auto* list : {&m_steps, &m_pendingSteps}) {
        for (auto& s : *list) {
            s->dead = true;
        }
    }
    m_pausedTargets.clear();
    m_hasDead = true;
    collect();
}

size_t Scheduler::timerCount() const {
    return static_cast<size_t>(
        std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return !t->dead; }));
}

void Scheduler::update(float dt) {
    m_updating = true;
    const double step = dt;

    // Indices, not iterators: callbacks may append timers, which then wait for the next tick.
    const size_t timerCount = m_timers.size();
    for (size_t i = 0; i < timerCount; ++i) {
        // Stays valid even if a callback makes m_timers grow: the vector moves only the pointers,
        // and collect frees nothing while m_updating is set.
        Timer* t = m_timers[i].get();
        if (t->dead || t->paused) {
            continue;
        }
        t->elapsed += step;
        auto fire = [this, t](float passed) {
            t->callback(passed);
            ++t->executed;
            // With repeat 2, the third call brings `executed` to 3 and ends the timer.
            if (t->repeat != kRepeatForever && t->executed > t->repeat && !t->dead) {
                t->dead = true;
                m_hasDead = true;
            }
        };
        if (t->waitingForDelay) {
            if (t->elapsed + kTimeEpsilon < t->delay) {
                continue;
            }
            // The surplus carries over. With delay 0.5 and interval 0.2, a tick of 0.6 makes the
            // first call and leaves 0.1; another 0.6 gives 0.7, so three more calls and 0.1 left.
            t->elapsed -= t->delay;
            t->waitingForDelay = false;
            fire(static_cast<float>(t->delay));
            if (t->interval <= 0.0) {
                t->elapsed = 0.0;
                // Falling through would call an every-frame timer twice in this tick.
                continue;
            }
        }
        if (t->interval <= 0.0) {
            if (!t->dead && !t->paused) {
                t->elapsed = 0.0;
                fire(dt);
            }
            continue;
        }
        // Catches up after a long frame: 0.35 seconds at interval 0.1 makes three calls, each
        // passed 0.1, and keeps 0.05. The flags are tested again because a callback may stop or
        // pause its own timer.
        while (!t->dead && !t->paused && t->elapsed + kTimeEpsilon >= t->interval) {
            t->elapsed -= t->interval;
            fire(static_cast<float>(t->interval));
        }
    }

    // A step scheduled by a timer above is still pending, so it first runs in the next tick.
    const size_t stepCount = m_steps.size();
    for (size_t i = 0; i < stepCount; ++i) {
        Step* s = m_steps[i].get();
        if (!s->dead && !s->paused) {
            s->step(dt);
        }
    }

    // Must be cleared first, or collect would return without freeing anything.
    m_updating = false;
    mergePendingSteps();
    collect();
}

void Scheduler::mergePendingSteps() {
    if (m_pendingSteps.empty()) {
        return;
    }
    for (auto& s : m_pendingSteps) {
        // Lands after its equals: a new priority 0 step goes to index 2 among priorities 0, 0, 5.
        auto pos = std::upper_bound(m_steps.begin(), m_steps.end(), s,
                                    [](const std::unique_ptr<Step>& a, const std::unique_ptr<Step>& b) {
                                        return a->priority != b->priority ? a->priority < b->priority
                                                                          : a->order < b->order;
                                    });
        m_steps.insert(pos, std::move(s));
    }
    m_pendingSteps.clear();
}

void Scheduler::collect() {
    if (m_updating || m_collecting || !m_hasDead) {
        return;
    }
    m_collecting = true;
    // Destroying a callback can destroy a node, which unschedules more: loop until quiet.
    while (m_hasDead) {
        // Reset before the destructors run, so that anything they mark brings another pass.
        m_hasDead = false;
        moveDead(m_timers, m_deadTimers);
        moveDead(m_steps, m_deadSteps);
        moveDead(m_pendingSteps, m_deadSteps);
        m_updating = true;  // removals made by the destructors below only mark
        m_deadTimers.clear();
        m_deadSteps.clear();
        m_updating = false;
    }
    m_collecting = false;
    // Steps scheduled by those destructors were held back because m_updating was set; they take
    // their places now.
    mergePendingSteps();
}

}  // namespace vd
