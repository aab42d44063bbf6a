/*
 * Wraps entries of the engine scheduler, where one shared key together with the timer's own
 * address identifies an entry, so the static timers tick independently. Open stores the callback
 * and user data, then schedules a lambda that leads to CallbackFun, which passes them on. Whether
 * a timer is open or paused is asked of the scheduler and not stored here.
 */
#include "core/GlobalTimer.h"

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

namespace {
constexpr const char* kTickKey = "GlobalTimer";

vd::Scheduler* scheduler() { return vd::Director::getInstance()->getScheduler(); }
}  // namespace

GlobalTimer* GlobalTimer::gTime1() {
    static GlobalTimer s_timer;
    return &s_timer;
}
GlobalTimer* GlobalTimer::gTime2() {
    static GlobalTimer s_timer;
    return &s_timer;
}
GlobalTimer* GlobalTimer::gTime3() {
    static GlobalTimer s_timer;
    return &s_timer;
}
GlobalTimer* GlobalTimer::gTime4() {
    static GlobalTimer s_timer;
    return &s_timer;
}
GlobalTimer* GlobalTimer::gTimeNet() {
    static GlobalTimer s_timer;
    return &s_timer;
}

GlobalTimer::~GlobalTimer() = default;

void GlobalTimer::Open(Callback callback, intptr_t userData, float interval, float delay,
                       unsigned int repeat, bool paused) {
    if (!callback) return;
    m_callback = std::move(callback);
    m_userData = userData;
    // The new callback and user data are already stored here, so reopening with the same interval
    // swaps them but ignores delay, repeat and paused.
    if (isOpen() && interval == m_interval) return;
    // Read before schedule is called, so that a paused timer stays paused when it is reopened with
    // paused false.
    const bool wasPaused = isOpen() && isPaused();
    m_interval = interval;
    scheduler()->schedule([this](float elapsed) { CallbackFun(elapsed); }, this, interval, repeat,
                          delay, paused || wasPaused, kTickKey);
    if (paused || wasPaused) scheduler()->pauseTarget(this);
}

void GlobalTimer::Close() { scheduler()->unschedule(kTickKey, this); }

void GlobalTimer::Pause() { scheduler()->pauseTarget(this); }

void GlobalTimer::Resume() { scheduler()->resumeTarget(this); }

bool GlobalTimer::isOpen() const {
    return scheduler()->isScheduled(kTickKey, const_cast<GlobalTimer*>(this));
}

bool GlobalTimer::isPaused() const {
    return scheduler()->isTargetPaused(const_cast<GlobalTimer*>(this));
}

void GlobalTimer::CallbackFun(float elapsed) {
    if (m_callback) {
        // A copy, since the callback may close or reopen this timer.
        Callback callback = m_callback;
        callback(this, m_userData, elapsed);
    }
}
