#pragma once

#include <cstdint>
#include <functional>

/// A process-wide timer on the engine scheduler, for checks that outlive every screen.
/// The tick runs on the main thread and only while the frame loop runs.
class GlobalTimer {
public:
    using Callback = std::function<void(GlobalTimer* timer, intptr_t userData, float elapsed)>;

    /// The five timers of the process, made on first use and never destroyed.
    static GlobalTimer* gTime1();
    static GlobalTimer* gTime2();
    static GlobalTimer* gTime3();
    static GlobalTimer* gTime4();
    static GlobalTimer* gTimeNet();

    GlobalTimer() = default;
    ~GlobalTimer();
    GlobalTimer(const GlobalTimer&) = delete;
    GlobalTimer& operator=(const GlobalTimer&) = delete;

    /// Starts ticking every `interval` seconds. An empty callback does nothing. A timer that
    /// is already scheduled only takes the new callback, user data and interval: it keeps
    /// its paused state and, when the interval is the same, its rhythm.
    void Open(Callback callback, intptr_t userData, float interval, float delay,
              unsigned int repeat, bool paused);
    void Close();
    void Pause();
    void Resume();
    bool isOpen() const;
    bool isPaused() const;

    /// The tick: hands (this, user data, elapsed) to the callback.
    void CallbackFun(float elapsed);

private:
    Callback m_callback;
    intptr_t m_userData = 0;
    float m_interval = 0.0f;
};
