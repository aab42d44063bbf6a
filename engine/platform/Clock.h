#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace vd {

/// The one time source of the engine and the game. Wall time (milliseconds since 1970)
/// and monotonic time both come from here, so tests can run on virtual time: in virtual
/// mode nothing moves unless `advance` is called. Main thread only, except `nowMillis`
/// and `monotonicMillis`, which any thread may read.
class Clock {
public:
    enum class Mode { Real, Virtual };

    static Clock& instance();

    /// Milliseconds since 1970-01-01 00:00:00 UTC.
    int64_t nowMillis() const;
    /// Milliseconds since an arbitrary fixed start; never goes backwards.
    int64_t monotonicMillis() const;
    /// Local calendar time of `nowMillis()`, in the process time zone (TZ).
    std::tm localTime() const;
    /// Local calendar time of a given wall time in seconds.
    static std::tm localTimeOf(int64_t secondsSince1970);

    Mode mode() const { return m_mode.load(); }
    /// Switches to virtual time starting at the given wall time (ms since 1970).
    void useVirtual(int64_t wallMillis);
    void useReal();
    /// Moves virtual time forward; ignored in real mode.
    void advance(double seconds);
    /// Sets the virtual wall time without moving monotonic time.
    void setWallMillis(int64_t wallMillis);

private:
    Clock() = default;

    // Atomics because worker threads read the time while the main thread advances it.
    std::atomic<Mode> m_mode{Mode::Real};
    // Virtual state in microseconds. A 1/60 s step is not a whole number of them, so the
    // rest of each step is carried to the next; frames then add up exactly over long runs.
    std::atomic<int64_t> m_virtualWallMicros{0};
    std::atomic<int64_t> m_virtualMonoMicros{0};
    double m_carryMicros = 0.0;  // main thread only
};

}  // namespace vd
