/*
 * Runs the turns of a match, moved on by onLine, onLeave and tick. A line that FlyJudge accepts,
 * from a player or the bot, goes through accept, which stores it, tells both sides, and then
 * starts the other side's turn or ends the match at the line limit. The turn number is the count
 * of accepted lines plus one, so a refused line leaves both turn and clock as they are. wakeAt
 * gives the moment tick is next needed, and finish runs once because the paths to it test
 * m_finished first.
 */
#include "server/match/FlyPlay.h"

#include <algorithm>

#include "server/ServerLog.h"
#include "server/match/FlyJudge.h"
#include "server/match/FlyVerseSource.h"
#include "server/match/MatchBot.h"
#include "server/match/MatchMessages.h"
#include "server/match/MatchRoom.h"
#include "server/match/MatchRoomHost.h"
#include "server/match/MatchSettings.h"

FlyPlay::FlyPlay(int roomId, const MatchSettings& settings, MatchRoomHost& host,
                 MatchPlayer (&sides)[2], const FlyVerseSource& verses, std::mt19937& rng,
                 std::string word, int firstSide, int64_t startedMs, int64_t firstTurnMs)
    : m_roomId(roomId),
      m_settings(settings),
      m_host(host),
      m_sides(sides),
      m_verses(verses),
      m_rng(rng),
      m_startedMs(startedMs) {
    m_outcome.word = std::move(word);
    startTurn(firstSide, firstTurnMs);
}

int64_t FlyPlay::turnMs() const { return int64_t{m_settings.flyTurnSeconds} * 1000; }

// Rounds up, so a side with any time left sees at least 1: 17,700 ms left gives 18. A moment
// before the turn's start counts as the start, which keeps the answer within the turn's length.
int64_t FlyPlay::leftSeconds(int64_t nowMs) const {
    const int64_t left = m_turnStart + turnMs() - std::max(nowMs, m_turnStart);
    return std::max<int64_t>(0, (left + 999) / 1000);
}

void FlyPlay::send(int s, const std::string& body) {
    if (m_sides[s].connId) m_host.send(m_sides[s].connId, body);
}

void FlyPlay::startTurn(int side, int64_t atMs) {
    m_turnSide = side;
    m_turnStart = atMs;
    // Clears the moment set for the previous turn, or tick would call botTurn during a human's
    // turn.
    m_botAt = kNever;
    const MatchPlayer& p = m_sides[side];
    if (p.bot) m_botAt = atMs + MatchBot::flyDelay(m_settings, m_rng);
}

void FlyPlay::onLine(int s, long long turn, const std::string& text, int64_t nowMs) {
    // The turn number stops a line sent for an earlier turn from being judged in the current one.
    // The limit itself is still in time, as tick ends the turn only past it.
    if (m_finished || s != m_turnSide || turn != this->turn() ||
        nowMs > m_turnStart + turnMs() + kLatencyMs) {
        ServerLog::info("match: room " + std::to_string(m_roomId) + " dropped a line for turn " +
                        std::to_string(turn) + " (turn " + std::to_string(this->turn()) + ")");
        return;
    }
    const FlyJudge::Judgement j = FlyJudge::judge(m_verses, m_outcome.word, m_given, text);
    FlyLine line{s, j.line, j.verse.title, j.verse.author};
    if (j.verdict != FlyJudge::Verdict::Accepted) {
        send(s, MatchMessages::flyJudge(FlyJudge::state(j.verdict), line, this->turn()));
        return;
    }
    accept(s, line, nowMs);
}

void FlyPlay::accept(int s, const FlyLine& line, int64_t nowMs) {
    // Built before the push below, because turn() grows with m_outcome.lines and the message must
    // carry the turn that was just played.
    const std::string judged = MatchMessages::flyJudge("ok", line, turn());
    m_given.insert(line.line);
    m_outcome.lines.push_back(line);
    send(0, judged);
    send(1, judged);
    if (static_cast<int>(m_outcome.lines.size()) >= m_settings.flyLineLimit) {
        finish("limit", -1, nowMs);
        return;
    }
    startTurn(1 - s, nowMs);
    const std::string next = MatchMessages::flyTurn(m_turnSide, turn(), m_settings.flyTurnSeconds);
    send(0, next);
    send(1, next);
}

void FlyPlay::botTurn(int64_t nowMs) {
    // One attempt per turn: unless accept starts a new turn, the bot is not asked again and tick
    // ends the turn by timeout.
    m_botAt = kNever;
    const MatchPlayer& bot = m_sides[m_turnSide];
    // A bot that misses says nothing and lets its time run out, as a player stuck for a line.
    if (std::uniform_int_distribution<int>(1, 100)(m_rng) <= MatchBot::flyMissPercent(bot.dan))
        return;
    for (const std::string& candidate : m_verses.linesWith(m_outcome.word, 32, m_rng)) {
        if (m_given.count(candidate)) continue;
        const FlyJudge::Judgement j = FlyJudge::judge(m_verses, m_outcome.word, m_given, candidate);
        if (j.verdict != FlyJudge::Verdict::Accepted) continue;
        accept(m_turnSide, FlyLine{m_turnSide, j.line, j.verse.title, j.verse.author}, nowMs);
        return;
    }
}

void FlyPlay::onLeave(int s, int64_t nowMs) {
    if (!m_finished) finish("leave", 1 - s, nowMs);
}

void FlyPlay::resume(int s, int64_t nowMs) {
    // The caller must have put the new connection id into m_sides[s] already, since send drops a
    // body for a side whose id is 0.
    m_lostSince[s] = 0;
    const MatchPlayer* sides[2] = {&m_sides[0], &m_sides[1]};
    send(s,
         MatchMessages::flyResume(sides, s, m_outcome.word, m_turnSide, m_settings.flyTurnSeconds,
                                  leftSeconds(nowMs), turn(), m_outcome.lines));
}

void FlyPlay::tick(int64_t nowMs) {
    if (m_finished) return;
    for (int s = 0; s < 2; ++s) {
        const MatchPlayer& p = m_sides[s];
        if (p.bot || p.connId) {
            m_lostSince[s] = 0;
            continue;
        }
        if (m_lostSince[s] == 0) m_lostSince[s] = nowMs;
        if (nowMs >= m_lostSince[s] + m_settings.flyRejoinMs) return finish("lost", 1 - s, nowMs);
    }
    if (nowMs >= m_botAt) botTurn(nowMs);
    // The bot's line may have reached the line limit, and finishing again would settle the match
    // twice.
    if (m_finished) return;
    if (nowMs > m_turnStart + turnMs() + kLatencyMs) finish("timeout", 1 - m_turnSide, nowMs);
}

int64_t FlyPlay::wakeAt() const {
    if (m_finished) return kNever;
    // The extra 1 matches the strict comparison in tick: waking exactly at the limit would end
    // nothing and yield the same moment again.
    int64_t at = std::min(m_botAt, m_turnStart + turnMs() + kLatencyMs + 1);
    for (int s = 0; s < 2; ++s) {
        const MatchPlayer& p = m_sides[s];
        if (p.bot || p.connId) continue;
        // A side just gone starts its rejoin window at the next tick.
        at = std::min(at, m_lostSince[s] == 0 ? 0 : m_lostSince[s] + m_settings.flyRejoinMs);
    }
    return at;
}

// A winner of -1 is a draw and leaves both scores at 0 for the settlement.
void FlyPlay::finish(const char* reason, int winner, int64_t nowMs) {
    m_finished = true;
    m_botAt = kNever;
    m_outcome.reason = reason;
    ServerLog::info("match: room " + std::to_string(m_roomId) + " fly-flower ended (" + reason +
                    ")");
    // The settlement reads the outcome from the scores.
    for (int s = 0; s < 2; ++s) m_sides[s].score = winner == s ? 1 : 0;
    m_host.settle(m_sides[0], m_sides[1], m_startedMs, nowMs,
                  static_cast<int>(MatchRoom::Kind::Fly));
    // Only after settle may the scores change their meaning from won or lost to the number of
    // lines given, which is what the players hold from here on.
    for (int s = 0; s < 2; ++s) {
        MatchPlayer& p = m_sides[s];
        p.correct = static_cast<int>(std::count_if(m_outcome.lines.begin(), m_outcome.lines.end(),
                                                   [s](const FlyLine& l) { return l.side == s; }));
        p.score = p.correct;
    }
    const std::string end = MatchMessages::flyEnd(reason, winner);
    send(0, end);
    send(1, end);
}
