#pragma once

#include <cstdint>
#include <string>

#include "server/match/MatchPlayer.h"

// What a room needs from the server around it. All calls happen on the match thread.
class MatchRoomHost {
public:
    virtual ~MatchRoomHost() = default;
    /// Queues a body for a connection; unknown or closed connections drop it.
    virtual void send(int connId, const std::string& body) = 0;
    /// Writes the outcome of a finished match of `gameType` (1 quiz, 2 fly-flower) and fills
    /// the sides' results.
    virtual void settle(MatchPlayer& a, MatchPlayer& b, int64_t startedMs, int64_t nowMs, int gameType) = 0;
    /// Wall-clock milliseconds of a moment of the server's steady clock.
    virtual int64_t wallMillis(int64_t steadyMs) const = 0;
};
