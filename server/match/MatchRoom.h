#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/match/MatchPlayer.h"
#include "server/match/MatchQuestion.h"
#include "server/match/MatchSettings.h"

class FlyPlay;
class FlyVerseSource;
class MatchRoomHost;

// Two players and the match between them, side 0 ("A", who waited) and side 1 ("B", who
// joined). The room keeps its own question timer on the server's steady clock, so a match
// goes on when a client is gone or stops asking; every call takes the current moment.
// Runs on the match thread only.
class MatchRoom {
public:
    enum class Kind { Quiz = 1, Fly = 2 };
    enum class Phase { Countdown, Playing, Finished };
    static constexpr int64_t kNever = INT64_MAX;

    MatchRoom(int id, Kind kind, const MatchSettings& settings, MatchRoomHost& host, MatchPlayer a, MatchPlayer b,
              std::vector<MatchQuestion> questions, uint32_t seed, int64_t nowMs,
              const FlyVerseSource* verses = nullptr);
    ~MatchRoom();

    /// Tells both players they are matched.
    void begin();

    int id() const { return m_id; }
    Kind kind() const { return m_kind; }
    Phase phase() const { return m_phase; }
    int currentQuestion() const { return m_q; }
    MatchPlayer& side(int s) { return m_sides[s]; }
    const MatchPlayer& side(int s) const { return m_sides[s]; }
    /// The side of a (human) player id, -1 when not here.
    int sideOfPlayer(int64_t playerId) const;
    /// True while the player still belongs to this room (not finished, or result not left).
    bool holds(int s) const;

    void onNext(int s, long long n, int64_t nowMs);
    void onAnswer(int s, long long n, const std::string& answer, long long clientMs, int64_t nowMs);
    void onWaymsg(int s, long long expression);
    void onResultEnd(int s, int64_t nowMs);
    /// A fly-flower line.
    void onFlyLine(int s, long long turn, const std::string& text, int64_t nowMs);
    /// The player sent exit: gone from the room for good (a fly-flower player leaving a
    /// running match loses it).
    void onLeave(int s, int64_t nowMs);
    void detach(int s) { m_sides[s].connId = 0; }
    /// A rejoin on a new connection: answers "endwifi_poe" or "endwifi_fly" (running) or
    /// "endpoe" (finished).
    void resume(int s, int connId, int64_t nowMs);

    void tick(int64_t nowMs);
    /// The next moment tick has something to do.
    int64_t wakeAt() const;
    /// True once nothing more can happen here and the room may be dropped.
    bool reclaimable(int64_t nowMs) const;

private:
    const MatchQuestion& question(int q) const { return m_questions[static_cast<size_t>(q - 1)]; }
    int64_t answerableAt() const;
    int64_t timeUpAt() const { return answerableAt() + m_settings.answerMs; }
    int64_t deadline() const { return m_sentAt + m_settings.questionDeadlineMs(m_q); }
    bool allAnswered() const;
    void deliver(int s);
    void requestAdvance(int64_t nowMs);
    void advance(int64_t nowMs);
    void judge(int s, const std::string& answer, int64_t usedMs);
    void finish(int64_t nowMs);
    void sendResult(int s);
    std::string maxscore() const;
    /// Takes the end of a fly-flower match into the room's phase.
    void syncFly(int64_t nowMs);

    int m_id;
    Kind m_kind;
    const MatchSettings& m_settings;
    MatchRoomHost& m_host;
    MatchPlayer m_sides[2];
    std::vector<MatchQuestion> m_questions;
    std::mt19937 m_rng;
    Phase m_phase = Phase::Countdown;
    int m_q = 0;
    int64_t m_createdAt;
    int64_t m_sentAt = 0;
    int64_t m_advanceAt = 0;
    int64_t m_finishedAt = 0;
    const FlyVerseSource* m_verses;
    std::unique_ptr<FlyPlay> m_fly;
};
