/*
 * Turns joining connections into rooms and routes their later messages there. A joiner is paired
 * with the front of the queue for its kind, or waits until tick gives it a bot; pair charges the
 * entry, creates the room and binds the connections. m_bindings leads from a connection to its
 * queue or seat, and m_roomOfPlayer leads from a player to the room, which is how a rejoin on a
 * new connection finds it. Calls that may move a room's next deadline end in schedule, and tick
 * runs the rooms that are due, pairs long waiters and reclaims old rooms.
 */
#include "server/match/MatchLobby.h"

#include <algorithm>

#include "server/ServerLog.h"
#include "server/match/ClientMessage.h"
#include "server/match/MatchBot.h"
#include "server/match/MatchMessages.h"

namespace {

constexpr int64_t kReclaimEveryMs = 1000;

// The index for m_waiting and the tally arrays, so it must agree with the order in which tick
// walks the queues.
size_t game(MatchRoom::Kind kind) { return kind == MatchRoom::Kind::Quiz ? 0 : 1; }

std::string who(const MatchPlayer& p) { return "player " + std::to_string(p.publicId); }

// Client text in a log line: short and printable, so that it cannot forge lines.
std::string printable(const std::string& text) {
    // Works whether char is signed or not: a byte of a Chinese character is either negative or
    // above 0x7e, and both become '?'.
    std::string out;
    for (char c : text.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

}  // namespace

MatchLobby::MatchLobby(const MatchSettings& settings, Database& db, MatchLobbyIo& io, uint32_t seed)
    : m_settings(settings),
      m_store(db),
      m_questions(&db),
      m_verseTable(db),
      m_verses(&m_verseTable),
      m_io(io),
      m_rng(seed) {
    if (!m_store.migrate()) ServerLog::error("match: the match tables could not be created");
}

MatchLobby::MatchLobby(const MatchSettings& settings, Database& db, MatchLobbyIo& io, uint32_t seed,
                       const FlyVerseSource& verses)
    : MatchLobby(settings, db, io, seed) {
    // Rooms formed later get this source in place of the database table. Only its address is kept,
    // so it must outlive the lobby.
    m_verses = &verses;
}

MatchLobby::~MatchLobby() = default;

void MatchLobby::onMessage(int connId, MatchRoom::Kind port, const ClientMessage& msg, int64_t nowMs) {
    const std::string& type = msg.type();
    const bool quiz = port == MatchRoom::Kind::Quiz;
    // Joining, leaving and rejoining come before the room lookup because they are valid without a
    // room. The names depend on the port, so a quiz join sent to the fly-flower port is logged as
    // an unknown type.
    if (type == (quiz ? "join_request" : "join_request_fly")) return onJoin(connId, port, msg, nowMs);
    if (type == (quiz ? "exitroom_request" : "exitroom_request_fly")) return onExitRoom(connId);
    if (type == "exit") return onExit(connId, nowMs);
    if (quiz && type == "endwifi") return onRejoin(connId, msg, nowMs);

    auto it = m_bindings.find(connId);
    MatchRoom* room = nullptr;
    // A roomId of 0 marks a connection that is bound but only waits, so its game messages count as
    // sent outside a room.
    if (it != m_bindings.end() && it->second.roomId) {
        auto r = m_rooms.find(it->second.roomId);
        if (r != m_rooms.end()) room = r->second.get();
    }
    if (type != "nextpoetrys" && type != "answer_request" && type != "waymsg" && type != "resultend" &&
        type != "flyline") {
        ServerLog::info("match: connection " + std::to_string(connId) + " sent an unknown type '" +
                        printable(type) + "'");
        return;
    }
    if (!room) {
        ServerLog::info("match: connection " + std::to_string(connId) + " sent " + type + " outside a room");
        return;
    }
    const int side = it->second.side;
    long long n = -1;
    if (type == "nextpoetrys") {
        msg.getInt("subjectcount", n);
        room->onNext(side, n, nowMs);
    } else if (type == "answer_request") {
        long long ms = 0;
        msg.getInt("subjectcount", n);
        msg.getInt("time", ms);
        room->onAnswer(side, n, msg.get("otherans"), ms, nowMs);
    } else if (type == "flyline") {
        long long turn = -1;
        msg.getInt("turn", turn);
        room->onFlyLine(side, turn, msg.get("line"), nowMs);
    } else if (type == "waymsg") {
        long long e = 0;
        msg.getInt("expression", e);
        room->onWaymsg(side, e);
    } else {
        const std::string& token = msg.get("userid");
        // A resultend without a userid is taken as the sender's own; only a different token is
        // turned away.
        if (!token.empty() && token != room->side(side).token) {
            ServerLog::info("match: resultend for another player ignored");
            return;
        }
        room->onResultEnd(side, nowMs);
    }
    // The handlers above may have changed when the room next needs a tick, so its timer is set
    // anew.
    schedule(*room);
}

// Queues the "end" message before asking for the close, so that the client still gets it.
// onDisconnect then clears a queue entry or binding, and does nothing for a connection that has
// neither.
void MatchLobby::refuse(int connId, const std::string& why) {
    ServerLog::info("match: connection " + std::to_string(connId) + ": " + why);
    m_io.send(connId, MatchMessages::simple("end"));
    m_io.closeAfterFlush(connId);
    onDisconnect(connId);
}

void MatchLobby::onJoin(int connId, MatchRoom::Kind port, const ClientMessage& msg, int64_t nowMs) {
    if (m_io.draining()) return refuse(connId, "join refused: the server is draining");
    // A connection keeps one binding, and a second join must not overwrite it while a queue entry
    // or seat still refers to it.
    if (m_bindings.count(connId)) {
        ServerLog::info("match: connection " + std::to_string(connId) + " joined twice; ignored");
        return;
    }
    Waiting w;
    w.connId = connId;
    w.since = nowMs;
    if (!m_store.loadPlayer(msg.get("userid"), m_io.wallMillis(nowMs), w.player, w.cost))
        return refuse(connId, "join from an unknown player");
    w.player.connId = connId;

    int side = -1;
    if (MatchRoom* old = roomHolding(w.player.playerId, side)) {
        if (old->phase() != MatchRoom::Phase::Finished)
            return refuse(connId, who(w.player) + " is still in a running match");
        // A finished room may still hold the seat for its result screen. Joining again gives that
        // seat up, and the index entry goes so that the player no longer leads to the old room.
        old->onLeave(side, nowMs);
        m_roomOfPlayer.erase(w.player.playerId);
    }
    // A player waits on one connection only: the newest one.
    dropWaiting(w.player.playerId, true);

    std::deque<Waiting>& q = queue(port);
    // Ends as soon as pair has dealt with the joiner, by a room or by a refusal. Each failed round
    // removes one waiting player, so the loop stops at an empty queue.
    while (!q.empty()) {
        Waiting a = std::move(q.front());
        q.pop_front();
        // False: the one who waited was refused; try the next.
        if (pair(a, &w, port, nowMs)) return;
    }
    // Tried only once nobody here could be paired. On true the joiner is neither queued nor bound
    // in this lobby.
    if (m_io.waitElsewhere(connId, port)) return;
    q.push_back(std::move(w));
    // w was moved from in the line above, so the player's ids are read from the queue entry.
    m_bindings[connId] = Binding{0, -1, q.back().player.playerId, port, true, q.back().player.publicId};
}

// Pairs a, already taken from the queue, with b, or with a bot when b is null. Returns true when
// the joiner needs no further try, either because the room exists or because the joiner was
// refused, and false when a was refused.
bool MatchLobby::pair(Waiting& a, Waiting* b, MatchRoom::Kind kind, int64_t nowMs) {
    // Cleared only for a bot match: with a real joiner a may go back to the queue, and its binding
    // must still say that it waits.
    if (!b) m_bindings[a.connId].waiting = false;
    int shortSide = -1;
    // Both kinds cost the dan's entry, as the client deducts it on pairing.
    if (!m_store.chargeEntry(a.player, b ? &b->player : nullptr, a.cost, b ? b->cost : 0, shortSide)) {
        // The waiting player returns to the front with its old since, so it loses neither its
        // place nor the time already waited towards a bot.
        if (shortSide == 1 && b) {
            // The joiner cannot pay; the one who waited keeps waiting.
            queue(kind).push_front(std::move(a));
            refuse(b->connId, who(b->player) + " cannot pay the entry cost");
            return true;
        }
        // Any other shortSide than 0 is reported as a failed charge. It is a who goes, and the
        // joiner is tried with the next in the queue.
        refuse(a.connId, who(a.player) + (shortSide == 0 ? " cannot pay the entry cost" : ": charging failed"));
        return false;
    }
    // a.player must still be whole here, since the bot is modelled on it and the dan is read
    // below; it is moved only into the room.
    MatchPlayer second = b ? std::move(b->player) : MatchBot::create(a.player, m_rng);
    const int id = m_nextRoomId++;
    std::vector<MatchQuestion> questions;
    // The lower dan of the two picks the questions: dan 3 against dan 5 plays at 3. A fly-flower
    // room gets an empty list.
    if (kind == MatchRoom::Kind::Quiz)
        questions = m_questions.pick(m_settings.subjectCount, static_cast<int>(std::min(a.player.dan, second.dan)),
                                     m_rng);
    auto room = std::make_unique<MatchRoom>(id, kind, m_settings, static_cast<MatchRoomHost&>(*this), std::move(a.player), std::move(second),
                                            std::move(questions), static_cast<uint32_t>(m_rng()), nowMs, m_verses);
    for (int s = 0; s < 2; ++s) {
        const MatchPlayer& p = room->side(s);
        if (p.bot) continue;
        // Replaces the waiting binding of the first player and creates that of the joiner. Bots
        // have no connection and are skipped.
        m_bindings[p.connId] = Binding{id, s, p.playerId, kind, false, p.publicId};
        m_roomOfPlayer[p.playerId] = id;
    }
    ++m_roomsFormed;
    ++m_tally.started[game(kind)];
    ++m_tally.rooms[game(kind)];
    if (room->side(1).bot) ++m_tally.bots[game(kind)];
    ServerLog::info("match: room " + std::to_string(id) + " formed for players " +
                    std::to_string(room->side(0).playerId) + " and " + std::to_string(room->side(1).playerId) +
                    (room->side(1).bot ? " (a bot)" : ""));
    // Refers to the room object itself, which stays where it is when the unique_ptr moves into the
    // map.
    MatchRoom& ref = *room;
    m_rooms.emplace(id, std::move(room));
    ref.begin();
    // A fly-flower room without a bank only pairs the two: it is over as it begins.
    if (ref.phase() == MatchRoom::Phase::Finished) ++m_tally.finished[game(kind)];
    else ++m_tally.running;
    schedule(ref);
    return true;
}

void MatchLobby::onExitRoom(int connId) {
    auto it = m_bindings.find(connId);
    // A seat is not given up this way: the client is told no and the room is left as it was. A
    // connection that is not bound at all gets yes.
    if (it != m_bindings.end() && it->second.roomId) {
        m_io.send(connId, MatchMessages::simple("exit_no"));
        return;
    }
    if (it != m_bindings.end() && it->second.waiting) {
        // With closeIt false dropWaiting leaves m_bindings alone, so `it` is still valid for the
        // erase, and the connection stays open for another join.
        dropWaiting(it->second.playerId, false);
        m_bindings.erase(it);
    }
    m_io.send(connId, MatchMessages::simple("exit_yes"));
}

void MatchLobby::onExit(int connId, int64_t nowMs) {
    auto it = m_bindings.find(connId);
    if (it != m_bindings.end() && it->second.roomId) {
        auto r = m_rooms.find(it->second.roomId);
        if (r != m_rooms.end()) {
            // The room hears of the leave while the binding still names the side; onDisconnect
            // erases it afterwards.
            r->second->onLeave(it->second.side, nowMs);
            schedule(*r->second);
        }
    }
    onDisconnect(connId);
    m_io.send(connId, MatchMessages::simple("end"));
    m_io.closeAfterFlush(connId);
}

// Seats a returning player on a fresh connection. An unknown player and one without a held seat
// get different refusals, and neither refusal closes or binds the connection.
void MatchLobby::onRejoin(int connId, const ClientMessage& msg, int64_t nowMs) {
    if (m_bindings.count(connId)) {
        ServerLog::info("match: endwifi on a connection already in use; ignored");
        return;
    }
    MatchPlayer player;
    int64_t cost = 0;
    if (!m_store.loadPlayer(msg.get("userid"), m_io.wallMillis(nowMs), player, cost)) {
        m_io.send(connId, MatchMessages::resumeRefused("no_roomNo"));
        return;
    }
    dropWaiting(player.playerId, true);
    int side = -1;
    MatchRoom* room = roomHolding(player.playerId, side);
    if (!room) {
        ServerLog::info("match: player " + std::to_string(player.playerId) + " has no match to rejoin");
        m_io.send(connId, MatchMessages::resumeRefused("no_endwifi"));
        return;
    }
    ++m_tally.rejoins;
    ServerLog::info("match: player " + std::to_string(player.playerId) + " rejoins room " +
                    std::to_string(room->id()) +
                    (room->phase() == MatchRoom::Phase::Finished ? " after its end" : ""));
    // The newest connection of a player takes the seat; an older one is dropped.
    const int old = room->side(side).connId;
    if (old && old != connId) {
        // Once its binding is gone, a later onDisconnect for the old connection finds nothing and
        // cannot detach the new one.
        m_bindings.erase(old);
        m_io.closeAfterFlush(old);
    }
    m_bindings[connId] = Binding{room->id(), side, player.playerId, room->kind(), false, player.publicId};
    room->resume(side, connId, nowMs);
    schedule(*room);
}

// Searches both queues, as a player may have waited for the other game. Without closeIt only the
// queue entry goes, and the binding is left to the caller.
void MatchLobby::dropWaiting(int64_t playerId, bool closeIt) {
    for (auto& q : m_waiting) {
        for (auto it = q.begin(); it != q.end();) {
            if (it->player.playerId != playerId) {
                ++it;
                continue;
            }
            const int conn = it->connId;
            it = q.erase(it);
            if (closeIt) {
                m_bindings.erase(conn);
                m_io.send(conn, MatchMessages::simple("end"));
                m_io.closeAfterFlush(conn);
            }
        }
    }
}

void MatchLobby::onDisconnect(int connId) {
    auto it = m_bindings.find(connId);
    if (it == m_bindings.end()) return;
    // A copy, because the erase destroys the entry that `it` points to.
    const Binding b = it->second;
    m_bindings.erase(it);
    if (b.waiting) {
        auto& q = queue(b.port);
        q.erase(std::remove_if(q.begin(), q.end(), [&](const Waiting& w) { return w.connId == connId; }), q.end());
        return;
    }
    auto r = m_rooms.find(b.roomId);
    // Detaches only if the seat still belongs to this connection; a newer one may have taken it
    // over.
    if (r != m_rooms.end() && r->second->side(b.side).connId == connId) {
        r->second->detach(b.side);
        // A fly-flower room starts the player's rejoin window.
        schedule(*r->second);
    }
}

// Null when the player has no index entry, the room is gone, or the room no longer holds the seat.
// A finished room is returned while it holds the seat, so callers check the phase themselves. Read
// side only after a non-null result.
MatchRoom* MatchLobby::roomHolding(int64_t playerId, int& side) {
    auto it = m_roomOfPlayer.find(playerId);
    if (it == m_roomOfPlayer.end()) return nullptr;
    auto r = m_rooms.find(it->second);
    if (r == m_rooms.end()) return nullptr;
    side = r->second->sideOfPlayer(playerId);
    if (side < 0 || !r->second->holds(side)) return nullptr;
    return r->second.get();
}

// Called by a room as its match ends. Rooms count in steady time, so both moments are turned into
// wall time for the store. Here the match also leaves the running count, which is why a room must
// settle only once.
void MatchLobby::settle(MatchPlayer& a, MatchPlayer& b, int64_t startedMs, int64_t nowMs, int gameType) {
    m_store.settle(a, b, m_io.wallMillis(startedMs), m_io.wallMillis(nowMs), gameType);
    ++m_tally.finished[gameType == static_cast<int>(MatchRoom::Kind::Quiz) ? 0 : 1];
    --m_tally.running;
}

// Old timers are not searched for and removed; m_scheduled holds the one moment that counts. A
// room moved from 5000 to 3000 has two timers, and the one for 5000 is dropped in tick unless 5000
// is current again by then.
void MatchLobby::schedule(MatchRoom& room) {
    const int64_t at = room.wakeAt();
    auto it = m_scheduled.find(room.id());
    if (it != m_scheduled.end() && it->second == at) return;
    // Recorded for kNever too, so that a timer left from before no longer matches.
    m_scheduled[room.id()] = at;
    if (at != MatchRoom::kNever) m_timers.emplace(at, room.id());
}

void MatchLobby::tick(int64_t nowMs) {
    // Empties the queues before the bot step below, so nobody is charged for a match that starts
    // during the drain.
    if (m_io.draining())
        for (auto& q : m_waiting)
            while (!q.empty()) {
                const int conn = q.front().connId;
                q.pop_front();
                m_bindings.erase(conn);
                refuse(conn, "waiting ended: the server is draining");
            }
    while (!m_timers.empty() && m_timers.begin()->first <= nowMs) {
        const auto [at, id] = *m_timers.begin();
        m_timers.erase(m_timers.begin());
        auto r = m_rooms.find(id);
        auto s = m_scheduled.find(id);
        // Skips a timer whose room is gone or whose moment has been replaced.
        if (r == m_rooms.end() || s == m_scheduled.end() || s->second != at) continue;
        // Must come before schedule: if the room asked for the same moment again, the old record
        // would make schedule return early and the room would have no timer left.
        m_scheduled.erase(s);
        ++m_timersRun;
        r->second->tick(nowMs);
        // If the new moment is not after nowMs, the room runs again within this loop, so a room's
        // tick has to move its deadline on.
        schedule(*r->second);
    }
    for (int k = 0; k < 2; ++k) {
        const MatchRoom::Kind kind = k == 0 ? MatchRoom::Kind::Quiz : MatchRoom::Kind::Fly;
        auto& q = m_waiting[k];
        // Looking at the front is enough: joiners enter at the back, and a player put back returns
        // to the front, so the front has waited longest.
        while (!q.empty() && nowMs >= q.front().since + m_settings.botWaitMs) {
            Waiting a = std::move(q.front());
            q.pop_front();
            // The result is not needed, since pair has already refused and unbound a player who
            // could not be charged.
            pair(a, nullptr, kind, nowMs);
        }
    }
    if (nowMs >= m_nextReclaim) {
        m_nextReclaim = nowMs + kReclaimEveryMs;
        reclaim(nowMs);
    }
}

// Frees the rooms that say they are reclaimable, and ends the connections still seated in them.
void MatchLobby::reclaim(int64_t nowMs) {
    for (auto it = m_rooms.begin(); it != m_rooms.end();) {
        MatchRoom& room = *it->second;
        if (!room.reclaimable(nowMs)) {
            ++it;
            continue;
        }
        for (int s = 0; s < 2; ++s) {
            const MatchPlayer& p = room.side(s);
            if (p.bot) continue;
            auto rp = m_roomOfPlayer.find(p.playerId);
            // The player may be in a newer room by now, and that entry must survive.
            if (rp != m_roomOfPlayer.end() && rp->second == room.id()) m_roomOfPlayer.erase(rp);
            if (p.connId) {
                m_bindings.erase(p.connId);
                m_io.send(p.connId, MatchMessages::simple("end"));
                m_io.closeAfterFlush(p.connId);
            }
        }
        m_scheduled.erase(room.id());
        --m_tally.rooms[game(room.kind())];
        if (room.phase() != MatchRoom::Phase::Finished) --m_tally.running;  // abandoned
        it = m_rooms.erase(it);
    }
}

int64_t MatchLobby::wakeAt() const {
    int64_t at = m_nextReclaim;
    // The first timer may be outdated. That costs one early wake, in which tick discards it.
    if (!m_timers.empty()) at = std::min(at, m_timers.begin()->first);
    for (const auto& q : m_waiting)
        if (!q.empty()) at = std::min(at, q.front().since + m_settings.botWaitMs);
    return at;
}

bool MatchLobby::isWaiting(int connId) const {
    auto it = m_bindings.find(connId);
    return it != m_bindings.end() && it->second.waiting;
}

// Points into the queue, so use it before the entry is paired, dropped or taken.
const MatchPlayer* MatchLobby::waitingPlayer(int connId) const {
    auto it = m_bindings.find(connId);
    if (it == m_bindings.end() || !it->second.waiting) return nullptr;
    for (const Waiting& w : m_waiting[game(it->second.port)])
        if (w.connId == connId) return &w.player;
    return nullptr;
}

// Takes a waiting player out without a message or a close, unlike dropWaiting with closeIt, so the
// connection stays usable. False means it was not waiting and nothing changed.
bool MatchLobby::takeWaiting(int connId) {
    auto it = m_bindings.find(connId);
    if (it == m_bindings.end() || !it->second.waiting) return false;
    auto& q = queue(it->second.port);
    q.erase(std::remove_if(q.begin(), q.end(), [&](const Waiting& w) { return w.connId == connId; }), q.end());
    m_bindings.erase(it);
    return true;
}

const MatchRoom* MatchLobby::roomOf(int connId) const {
    auto it = m_bindings.find(connId);
    if (it == m_bindings.end() || !it->second.roomId) return nullptr;
    auto r = m_rooms.find(it->second.roomId);
    return r == m_rooms.end() ? nullptr : r->second.get();
}

// Makes the same test that refuses a second join: a finished room does not count, even while it
// still holds the player's seat.
bool MatchLobby::runsMatchFor(const std::string& token, int64_t nowMs) {
    MatchPlayer player;
    int64_t cost = 0;
    if (!m_store.loadPlayer(token, m_io.wallMillis(nowMs), player, cost)) return false;
    int side = -1;
    const MatchRoom* room = roomHolding(player.playerId, side);
    return room && room->phase() != MatchRoom::Phase::Finished;
}
