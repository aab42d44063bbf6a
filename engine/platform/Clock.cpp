/*
 * Gives wall and monotonic time, either from the system clocks or from two counters that move on
 * request. The mode picks the source at each read. advance moves both counters by the same amount,
 * while setWallMillis shifts the wall counter alone, like a user changing the clock.
 */
#include "engine/platform/Clock.h"

#include <chrono>
#include <cmath>

namespace vd {

Clock& Clock::instance() {
    static Clock s_clock;
    return s_clock;
}

int64_t Clock::nowMillis() const {
    if (m_mode == Mode::Virtual) return m_virtualWallMicros / 1000;
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t Clock::monotonicMillis() const {
    if (m_mode == Mode::Virtual) return m_virtualMonoMicros / 1000;
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::tm Clock::localTime() const { return localTimeOf(nowMillis() / 1000); }

std::tm Clock::localTimeOf(int64_t secondsSince1970) {
    std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm out{};
    // localtime_r fills the caller's struct, where localtime would share one static buffer between
    // threads.
    localtime_r(&t, &out);
    return out;
}

void Clock::useVirtual(int64_t wallMillis) {
    m_mode = Mode::Virtual;
    m_virtualWallMicros = wallMillis * 1000;
    // Monotonic time restarts at 0, and the carry is dropped so no fraction from an earlier run
    // leaks into this one.
    m_virtualMonoMicros = 0;
    m_carryMicros = 0.0;
}

void Clock::useReal() { m_mode = Mode::Real; }

void Clock::advance(double seconds) {
    // Zero and negative steps are ignored, so monotonic time cannot be moved back here.
    if (m_mode != Mode::Virtual || seconds <= 0) return;
    // Steps of 1/60 s are 16666.67 microseconds: the first adds 16667 and carries -0.33, the
    // second adds 16666 and carries 0.33, the third adds 16667. Together that is exactly 50000.
    const double exact = seconds * 1e6 + m_carryMicros;
    const auto micros = static_cast<int64_t>(std::llround(exact));
    m_carryMicros = exact - static_cast<double>(micros);
    m_virtualWallMicros += micros;
    m_virtualMonoMicros += micros;
}

// Has no effect on real time, and useVirtual overwrites the value.
void Clock::setWallMillis(int64_t wallMillis) { m_virtualWallMicros = wallMillis * 1000; }

}  // namespace vd
