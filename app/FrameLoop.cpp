/*
 * Paces the director against a running deadline instead of a fixed sleep, so a late wake-up in one
 * frame does not push back the ones after it.
 */
#include "app/FrameLoop.h"

#include <chrono>
#include <thread>

#include "engine/base/Director.h"

void runFrameLoop(const std::function<bool()>& keepGoing) {
    using Clock = std::chrono::steady_clock;
    auto* director = vd::Director::getInstance();
    auto last = Clock::now();
    auto next = last;
    while (keepGoing()) {
        // Read anew each pass, so a changed frame interval applies from the next frame.
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(director->getAnimationInterval()));
        next += interval;
        std::this_thread::sleep_until(next);
        const auto now = Clock::now();
        // After a long stall, do not try to catch up frame by frame.
        if (now - next > interval * 10) next = now;
        // Measured from wake to wake, so after a stall the director receives the whole elapsed
        // time.
        const float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        director->tick(dt);
    }
}
