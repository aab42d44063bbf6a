#pragma once

#include <cstdint>
#include <string>

// Points of one answer: a base for being right plus a bonus for speed, doubled on the double
// question, plus the skill bonus of the question's category as a percentage on top.
class MatchScoring {
public:
    static constexpr double kBasePoints = 10.0;
    static constexpr double kSpeedPoints = 10.0;

    struct Points {
        double number = 0;  // everything the answer earned, skill bonus included
        double skill = 0;   // the part that came from the skill
    };

    static double maxPoints(bool doubled) { return (kBasePoints + kSpeedPoints) * (doubled ? 2 : 1); }

    /// `usedMs` is clamped to [0, answerMs]; a wrong answer earns nothing.
    static Points score(bool correct, int64_t usedMs, int64_t answerMs, bool doubled, int skillPercent);

    /// A score as the client reads it: decimal, at most one digit after the point.
    static std::string text(double points);
};
