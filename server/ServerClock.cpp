/*
 * Reads the system clock and formats an epoch time by adding the offset and then reading it as
 * UTC, which keeps the host's zone out.
 */
#include "server/ServerClock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

int64_t ServerClock::wallMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string ServerClock::dateTimeText(int64_t nowMillis) {
    int64_t seconds = nowMillis / 1000;
    // Division truncates toward zero; this makes -1 ms second -1, not 0.
    if (nowMillis % 1000 < 0) --seconds;
    std::time_t t = static_cast<std::time_t>(seconds + kOffsetSeconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", (parts.tm_year + 1900) % 10000, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buf;
}
