#pragma once

#include <cstdint>
#include <string>

// Wall-clock texts in China time (UTC+8) whatever the host's zone, matching what the client
// reads as server time.
class ServerClock {
public:
    static constexpr int64_t kOffsetSeconds = 8 * 3600;

    /// Milliseconds since the epoch from the system clock.
    static int64_t wallMillis();
    /// "YYYY-MM-DD hh:mm:ss".
    static std::string dateTimeText(int64_t nowMillis);
};
