#include "server/match/MatchRoom.h"

#include <algorithm>

#include "server/ServerLog.h"
#include "server/economy/EconomyClock.h"
#include "server/match/FlyPlay.h"
#include "server/match/MatchBot.h"
#include "server/match/MatchMessages.h"
#include "server/match/MatchRoomHost.h"
#include "server/match/MatchScoring.h"

namespace {

// Network and frame delays the server allows when it checks a client's answer time.
constexpr int64_t kLatencyMs = 500;

const char* const kFlyWords[] = {"花", "月", "春", "风", "山", "水", "雪", "酒", "云", "秋"};

}  // namespace

MatchRoom::MatchRoom(int id, Kind kind, const MatchSettings& settings, MatchRoomHost& host, MatchPlayer a,
                     MatchPlayer b, std::vector<MatchQuestion> questions, uint32_t seed, int64_t nowMs,
                     const FlyVerseSource* verses)
    : m_id(id),
      m_kind(kind),
      m_settings(settings),
      m_host(host),
      m_sides{std::move(a), std::move(b)},
      m_questions(std::move(questions)),
      m_rng(seed),
      m_createdAt(nowMs),
      m_verses(verses) {
    for (MatchPlayer& p : m_sides)
        if (p.bot) p.leftRoom = true;
}

MatchRoom::~MatchRoom() = default;

void MatchRoom::begin() {
    const MatchPlayer* sides[2] = {&m_sides[0], &m_sides[1]};
    if (m_kind == Kind::Fly) {
        const std::string word = kFlyWords[std::uniform_int_distribution<size_t>(0, std::size(kFlyWords) - 1)(m_rng)];
        const int first = std::uniform_int_distribution<int>(0, 1)(m_rng);
        const std::string ansp = first ? "B" : "A";
        for (int s = 0; s < 2; ++s)
            if (m_sides[s].connId)
                m_host.send(m_sides[s].connId, MatchMessages::joinFly(sides, s, word, ansp, m_settings.flyTurnSeconds));
        if (!m_verses) {
            // Without a bank there is nothing to judge: the room only pairs the two.
            m_phase = Phase::Finished;
            m_finishedAt = m_createdAt;
            return;
        }
        // The first turn starts when the clients' countdown ends.
        m_fly = std::make_unique<FlyPlay>(m_id, m_settings, m_host, m_sides, *m_verses, m_rng, word, first,
                                          m_createdAt, m_createdAt + m_settings.countdownMs);
        m_phase = Phase::Playing;
        return;
    }
    for (int s = 0; s < 2; ++s)
        if (m_sides[s].connId)
            m_host.send(m_sides[s].connId, MatchMessages::joinQuiz(sides, s, maxscore(), question(1)));
}

std::string MatchRoom::maxscore() const { return MatchScoring::text(m_settings.maxScore()); }

int MatchRoom::sideOfPlayer(int64_t playerId) const {
    for (int s = 0; s < 2; ++s)
        if (!m_sides[s].bot && m_sides[s].playerId == playerId) return s;
    return -1;
}

bool MatchRoom::holds(int s) const {
    if (m_sides[s].bot) return false;
    if (m_kind == Kind::Fly && !m_fly) return m_sides[s].connId != 0;
    return !m_sides[s].leftRoom;
}

int64_t MatchRoom::answerableAt() const { return m_sentAt + m_settings.leadInFor(m_q); }

bool MatchRoom::allAnswered() const { return m_sides[0].answered >= m_q && m_sides[1].answered >= m_q; }

void MatchRoom::deliver(int s) {
    MatchPlayer& p = m_sides[s];
    p.seen = m_q;
    if (p.connId) m_host.send(p.connId, MatchMessages::nextQuestion(question(m_q), m_q));
}

// Question numbering. The client sends nextpoetrys with the number n of the question that
// has just ended for it and shows the answer only when its "sortid" is the client's counter
// after one step. Normally n is the current question q and the answer is q + 1. A client
// that rejoins on a question whose time has run out for it is told that q is over
// ("subjectcount" q), so it asks with n = q + 1 and expects the question numbered q + 1:
// both forms ask for the question after q, which is sent once, to both players.
void MatchRoom::onNext(int s, long long n, int64_t nowMs) {
    MatchPlayer& p = m_sides[s];
    if (m_kind != Kind::Quiz || m_phase == Phase::Finished) return;
    if (m_q == 0) {
        // The first question goes to each player on its own request: before it the client
        // is still on the matching screen, which would drop it.
        if (n != 0) return;
        advance(nowMs);
        deliver(s);
        return;
    }
    if (p.seen < m_q) {
        deliver(s);
        return;
    }
    if (n == m_q || n == m_q + 1) {
        p.doneWithCurrent = true;
        requestAdvance(nowMs);
        return;
    }
    // A repeat for a question that has already been answered with the next one.
}

void MatchRoom::requestAdvance(int64_t nowMs) {
    // A player whose clock ran out asks for the next question; the opponent keeps its full
    // time, so an early request waits until the answer time is over on the server too.
    if (allAnswered() || nowMs >= timeUpAt())
        advance(nowMs);
    else if (m_advanceAt == 0)
        m_advanceAt = timeUpAt();
}

void MatchRoom::advance(int64_t nowMs) {
    m_advanceAt = 0;
    if (m_q >= static_cast<int>(m_questions.size())) {
        finish(nowMs);
        return;
    }
    ++m_q;
    m_sentAt = nowMs;
    m_phase = Phase::Playing;
    for (int s = 0; s < 2; ++s) {
        MatchPlayer& p = m_sides[s];
        p.doneWithCurrent = false;
        if (p.bot)
            p.botAnswerAt = answerableAt() + MatchBot::answerDelay(m_settings, m_rng);
        else if (m_q > 1 && p.connId)
            deliver(s);
    }
}

void MatchRoom::onAnswer(int s, long long n, const std::string& answer, long long clientMs, int64_t nowMs) {
    MatchPlayer& p = m_sides[s];
    if (m_phase != Phase::Playing || n != m_q || p.seen < m_q || p.answered >= m_q || nowMs > deadline()) {
        ServerLog::info("match: room " + std::to_string(m_id) + " dropped an answer to question " +
                        std::to_string(n) + " (current " + std::to_string(m_q) + ")");
        return;
    }
    // The client's own time is taken unless the server saw more time go by.
    const int64_t seenByServer = nowMs - answerableAt() - kLatencyMs;
    judge(s, answer, std::max<int64_t>(std::max<long long>(clientMs, 0), seenByServer));
}

void MatchRoom::judge(int s, const std::string& answer, int64_t usedMs) {
    MatchPlayer& p = m_sides[s];
    const MatchQuestion& q = question(m_q);
    const bool correct = q.judge(answer);
    const int cat = q.skillCategory();
    const MatchScoring::Points pts = MatchScoring::score(correct, usedMs, m_settings.answerMs,
                                                         m_q == m_settings.doubleQuestion, p.skillPercent[cat - 1]);
    p.answered = m_q;
    p.score += pts.number;
    if (correct) ++p.correct;
    const std::string number = MatchScoring::text(pts.number);
    const std::string skill = MatchScoring::text(pts.skill);
    if (p.connId) m_host.send(p.connId, MatchMessages::answerResult(true, correct, answer, number, skill, m_q));
    const MatchPlayer& o = m_sides[1 - s];
    if (o.connId) m_host.send(o.connId, MatchMessages::answerResult(false, correct, answer, number, skill, m_q));
}

void MatchRoom::onWaymsg(int s, long long expression) {
    if (expression < 1 || expression > 15) {
        ServerLog::info("match: room " + std::to_string(m_id) + " dropped expression " + std::to_string(expression));
        return;
    }
    const MatchPlayer& o = m_sides[1 - s];
    if (m_phase != Phase::Finished && o.connId) m_host.send(o.connId, MatchMessages::waymsg(static_cast<int>(expression)));
}

void MatchRoom::onFlyLine(int s, long long turn, const std::string& text, int64_t nowMs) {
    if (!m_fly) return;
    m_fly->onLine(s, turn, text, nowMs);
    syncFly(nowMs);
}

void MatchRoom::syncFly(int64_t nowMs) {
    if (!m_fly || m_phase == Phase::Finished || !m_fly->finished()) return;
    m_phase = Phase::Finished;
    m_finishedAt = nowMs;
    for (int s = 0; s < 2; ++s)
        if (m_sides[s].wantsResult) sendResult(s);
}

void MatchRoom::onResultEnd(int s, int64_t nowMs) {
    MatchPlayer& p = m_sides[s];
    if (m_kind != Kind::Quiz) {
        if (m_fly && m_phase == Phase::Finished) sendResult(s);
        return;
    }
    p.wantsResult = true;
    if (m_phase == Phase::Finished) {
        sendResult(s);
        return;
    }
    // The last question is over for this client; the result follows when it is over here.
    if (m_q == static_cast<int>(m_questions.size())) {
        p.doneWithCurrent = true;
        requestAdvance(nowMs);
    }
}

void MatchRoom::onLeave(int s, int64_t nowMs) {
    MatchPlayer& p = m_sides[s];
    p.connId = 0;
    if (m_fly && m_phase != Phase::Finished) {
        m_fly->onLeave(s, nowMs);
        syncFly(nowMs);
    }
    if (m_phase == Phase::Finished || m_kind == Kind::Fly) p.leftRoom = true;
}

void MatchRoom::resume(int s, int connId, int64_t nowMs) {
    MatchPlayer& p = m_sides[s];
    p.connId = connId;
    if (m_phase == Phase::Finished) {
        m_host.send(connId, MatchMessages::simple("endpoe"));
        return;
    }
    if (m_fly) {
        m_fly->resume(s, nowMs);
        return;
    }
    if (m_q == 0) advance(nowMs);
    // The client reckons the time left from these two texts in whole seconds; do the same
    // reckoning here so that both agree on whether the question has run out.
    const int64_t cutMs = m_host.wallMillis(nowMs);
    const int64_t sentMs = m_host.wallMillis(m_sentAt);
    const std::string cuttime = EconomyClock::dateTimeText(cutMs);
    const std::string poetrystime = EconomyClock::dateTimeText(sentMs);
    const int64_t left = m_settings.answerMs / 1000 - (cutMs / 1000 - sentMs / 1000);
    // A question this player has answered is over for it: no "cuttime" makes the client
    // treat it as run out and ask for the next one instead of offering it again.
    const bool answered = p.answered >= m_q;
    const bool runOut = answered || left < 1;
    p.seen = m_q;
    const MatchPlayer* sides[2] = {&m_sides[0], &m_sides[1]};
    m_host.send(connId, MatchMessages::resume(sides, s, runOut ? m_q : m_q - 1, answered ? std::string() : cuttime,
                                              maxscore(), question(m_q), m_q, poetrystime));
}

void MatchRoom::tick(int64_t nowMs) {
    if (m_phase == Phase::Finished) return;
    if (m_fly) {
        m_fly->tick(nowMs);
        syncFly(nowMs);
        return;
    }
    if (m_phase == Phase::Countdown) {
        if (nowMs >= m_createdAt + m_settings.countdownMs + m_settings.graceMs) advance(nowMs);
        return;
    }
    for (int s = 0; s < 2; ++s) {
        MatchPlayer& p = m_sides[s];
        if (p.bot && p.answered < m_q && p.botAnswerAt <= nowMs) {
            judge(s, MatchBot::answer(p, question(m_q), m_rng), p.botAnswerAt - answerableAt());
            // A bot is ready for the next question as soon as both have answered.
            if (allAnswered() && m_sides[1 - s].doneWithCurrent) requestAdvance(nowMs);
        }
    }
    if (m_phase == Phase::Finished) return;
    if ((m_advanceAt != 0 && nowMs >= m_advanceAt) || nowMs >= deadline()) advance(nowMs);
}

int64_t MatchRoom::wakeAt() const {
    if (m_phase == Phase::Finished) return kNever;
    if (m_fly) return m_fly->wakeAt();
    if (m_phase == Phase::Countdown) return m_createdAt + m_settings.countdownMs + m_settings.graceMs;
    int64_t at = deadline();
    if (m_advanceAt != 0) at = std::min(at, m_advanceAt);
    for (const MatchPlayer& p : m_sides)
        if (p.bot && p.answered < m_q) at = std::min(at, p.botAnswerAt);
    return at;
}

bool MatchRoom::reclaimable(int64_t nowMs) const {
    if (nowMs >= m_createdAt + m_settings.abandonMs) return true;
    if (m_phase != Phase::Finished) return false;
    if (!holds(0) && !holds(1)) return true;
    return nowMs >= m_finishedAt + m_settings.reclaimMs;
}

void MatchRoom::finish(int64_t nowMs) {
    m_phase = Phase::Finished;
    m_finishedAt = nowMs;
    ServerLog::info("match: room " + std::to_string(m_id) + " finished");
    m_host.settle(m_sides[0], m_sides[1], m_createdAt, nowMs, static_cast<int>(Kind::Quiz));
    for (int s = 0; s < 2; ++s)
        if (m_sides[s].wantsResult) sendResult(s);
}

void MatchRoom::sendResult(int s) {
    const MatchPlayer* sides[2] = {&m_sides[0], &m_sides[1]};
    if (m_sides[s].connId)
        m_host.send(m_sides[s].connId, MatchMessages::result(sides, s, m_fly ? &m_fly->outcome() : nullptr));
}
