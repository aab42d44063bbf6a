#pragma once

#include <cstdint>
#include <string>

// The server's calendar: China time (UTC+8), whatever the host's time zone, so that the
// once-a-day rules and the gift windows match the "ctime" the client is given.
class EconomyClock {
public:
    static constexpr int64_t kOffsetSeconds = 8 * 3600;  // as ServerClock

    /// Days since 1970-01-01 in China time.
    static int64_t dayNumber(int64_t nowMillis);
    /// Minutes since midnight in China time (0..1439).
    static int minuteOfDay(int64_t nowMillis);
    /// "YYYY-MM-DD hh:mm:ss" in China time.
    static std::string dateTimeText(int64_t nowMillis);
    /// "hh:mm" read as minutes since midnight; -1 when the text is not such a time.
    static int parseClockMinutes(const std::string& text);
};
