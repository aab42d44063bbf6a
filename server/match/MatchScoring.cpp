/*
 * Turns correctness, time used and skill percentage into points, rounding each stage to tenths.
 */
#include "server/match/MatchScoring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

double tenths(double v) { return std::round(v * 10.0) / 10.0; }

}  // namespace

MatchScoring::Points MatchScoring::score(bool correct, int64_t usedMs, int64_t answerMs, bool doubled,
                                         int skillPercent) {
    Points p;
    if (!correct || answerMs <= 0) return p;
    const double used = static_cast<double>(std::clamp<int64_t>(usedMs, 0, answerMs));
    // With 5000 of 20000 ms used the base is 17.5; a 15 percent skill adds 2.625, rounded to 2.6,
    // making 20.1.
    double base = kBasePoints + kSpeedPoints * (1.0 - used / static_cast<double>(answerMs));
    if (doubled) base *= 2;
    base = tenths(base);
    p.skill = tenths(base * std::clamp(skillPercent, 0, 100) / 100.0);
    // Adds the already rounded parts, so the total agrees with the skill share shown.
    p.number = tenths(base + p.skill);
    return p;
}

std::string MatchScoring::text(double points) {
    char buf[32];
    const double t = tenths(points);
    // Whole values lose the point: "20", not "20.0".
    if (t == std::floor(t))
        std::snprintf(buf, sizeof buf, "%.0f", t);
    else
        std::snprintf(buf, sizeof buf, "%.1f", t);
    return buf;
}
