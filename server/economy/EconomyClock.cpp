/*
 * Turns a millisecond timestamp into a day number and minute in the UTC+8 calendar by shifting it
 * to local seconds first, and reads clock texts into the same minute scale; date text is left to
 * ServerClock.
 */
#include "server/economy/EconomyClock.h"

#include "server/ServerClock.h"

namespace {

// Rounds down where C++ division rounds toward zero, so times before 1970 fall in the right second
// and day: floorDiv(-1, 1000) is -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t localSeconds(int64_t nowMillis) {
    return floorDiv(nowMillis, 1000) + EconomyClock::kOffsetSeconds;
}

}  // namespace

int64_t EconomyClock::dayNumber(int64_t nowMillis) {
    return floorDiv(localSeconds(nowMillis), 86400);
}

int EconomyClock::minuteOfDay(int64_t nowMillis) {
    // Subtracting whole local days leaves 0..86399 even for negative times, because dayNumber
    // rounds down.
    int64_t s = localSeconds(nowMillis) - dayNumber(nowMillis) * 86400;
    return static_cast<int>(s / 60);
}

std::string EconomyClock::dateTimeText(int64_t nowMillis) {
    return ServerClock::dateTimeText(nowMillis);
}

int EconomyClock::parseClockMinutes(const std::string& text) {
    size_t colon = text.find(':');
    // Both sides of the colon need at least one character, so ":30" and "12:" are refused.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return -1;
    int h = 0, m = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == colon) continue;
        char c = text[i];
        if (c < '0' || c > '9') return -1;
        int& part = i < colon ? h : m;
        part = part * 10 + (c - '0');
        // Stopping here on each digit keeps a long run of digits from overflowing the int.
        if (part > 1440) return -1;
    }
    // Hour 24 is accepted, so "24:00" gives 1440, the end of a day, which minuteOfDay never
    // returns.
    if (h > 24 || m > 59) return -1;
    return h * 60 + m;
}
