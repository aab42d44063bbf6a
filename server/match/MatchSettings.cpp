#include "server/match/MatchSettings.h"

#include <algorithm>

#include "server/ServerConfig.h"
#include "server/match/MatchScoring.h"

MatchSettings MatchSettings::fromConfig(const ServerConfig& config) {
    MatchSettings s;
    s.subjectCount = static_cast<int>(std::clamp<long long>(config.contentInt("SubjectCount", 5), 1, 50));
    s.answerMs = std::clamp<long long>(config.contentInt("AnswerSubTime", 10), 2, 120) * 1000;
    s.flyTurnSeconds = static_cast<int>(std::clamp<long long>(config.contentInt("FlyTurnTime", 15), 3, 120));
    s.flyLineLimit = static_cast<int>(std::clamp<long long>(config.contentInt("FlyLineLimit", 20), 2, 500));
    s.botWaitMs = static_cast<int64_t>(std::max(0.0, config.botWaitSeconds) * 1000.0);
    s.loops = config.matchLoops;
    s.handshakeMs = config.matchHandshakeMs;
    s.maxPerAddress = static_cast<size_t>(config.matchMaxPerPeer);
    s.botMaxDelayMs = std::min<int64_t>(s.botMaxDelayMs, s.answerMs - 1000);
    s.botMinDelayMs = std::min(s.botMinDelayMs, s.botMaxDelayMs);
    // Many questions with a long answer time make a match that outlasts the default bound;
    // the bound is a safety net and must not cut a match that is still being played.
    s.abandonMs = std::max(s.abandonMs, s.longestRoomMs());
    return s;
}

double MatchSettings::maxScore() const {
    double total = 0;
    for (int q = 1; q <= subjectCount; ++q) total += MatchScoring::maxPoints(q == doubleQuestion);
    return total;
}

int64_t MatchSettings::longestRoomMs() const {
    int64_t total = countdownMs + graceMs + reclaimMs;
    for (int q = 1; q <= subjectCount; ++q) total += questionDeadlineMs(q);
    // A fly-flower match: every turn but the last taken at its end, the last one run out,
    // with a rejoin window on top.
    const int64_t fly = countdownMs + graceMs + reclaimMs + flyRejoinMs +
                        int64_t{flyLineLimit} * (int64_t{flyTurnSeconds} * 1000 + 1000);
    return std::max(total, fly);
}
