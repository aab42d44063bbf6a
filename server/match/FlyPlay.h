#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "server/match/FlyLine.h"
#include "server/match/MatchPlayer.h"

class FlyVerseSource;
class MatchRoomHost;
struct MatchSettings;

// The turns of a fly-flower match in a room: each side in turn gives a line that holds the
// key word; the server judges it, and a side whose turn runs out, who leaves, or who stays
// away past the rejoin window loses; a full round of lines is a draw. The clock is the
// server's steady clock and every call takes the current moment. Match thread only.
class FlyPlay {
public:
    static constexpr int64_t kNever = INT64_MAX;
    // Network and frame delays allowed on a turn's end before it counts as run out.
    static constexpr int64_t kLatencyMs = 1000;

    FlyPlay(int roomId, const MatchSettings& settings, MatchRoomHost& host, MatchPlayer (&sides)[2],
            const FlyVerseSource& verses, std::mt19937& rng, std::string word, int firstSide,
            int64_t startedMs, int64_t firstTurnMs);

    /// A line from side `s` for turn `turn`.
    void onLine(int s, long long turn, const std::string& text, int64_t nowMs);
    /// Side `s` left the match for good.
    void onLeave(int s, int64_t nowMs);
    /// Side `s` is back on a new connection: tells it the state of the match.
    void resume(int s, int64_t nowMs);
    void tick(int64_t nowMs);
    int64_t wakeAt() const;

    bool finished() const { return m_finished; }
    int turnSide() const { return m_turnSide; }
    int turn() const { return static_cast<int>(m_outcome.lines.size()) + 1; }
    const FlyOutcome& outcome() const { return m_outcome; }

private:
    int64_t turnMs() const;
    int64_t leftSeconds(int64_t nowMs) const;
    void startTurn(int side, int64_t atMs);
    void accept(int s, const FlyLine& line, int64_t nowMs);
    void botTurn(int64_t nowMs);
    void finish(const char* reason, int winner, int64_t nowMs);
    void send(int s, const std::string& body);

    int m_roomId;
    const MatchSettings& m_settings;
    MatchRoomHost& m_host;
    MatchPlayer (&m_sides)[2];
    const FlyVerseSource& m_verses;
    std::mt19937& m_rng;
    int64_t m_startedMs;
    FlyOutcome m_outcome;
    std::set<std::string> m_given;
    int m_turnSide = 0;
    int64_t m_turnStart = 0;
    int64_t m_botAt = kNever;
    int64_t m_lostSince[2] = {0, 0};
    bool m_finished = false;
};
