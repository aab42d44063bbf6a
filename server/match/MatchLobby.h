#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

#include "server/match/FlyVerseTable.h"
#include "server/match/MatchQuestionSource.h"
#include "server/match/MatchRoom.h"
#include "server/match/MatchRoomHost.h"
#include "server/match/MatchSettings.h"
#include "server/match/MatchStore.h"

class ClientMessage;
class Database;

// The connections as the lobby sees them; implemented by the server's event loop.
class MatchLobbyIo {
public:
    virtual ~MatchLobbyIo() = default;
    virtual void send(int connId, const std::string& body) = 0;
    /// Closes once everything queued for it has been written.
    virtual void closeAfterFlush(int connId) = 0;
    virtual int64_t wallMillis(int64_t steadyMs) const = 0;
    /// Called when a joining player finds nobody waiting here, before it is queued. True
    /// when the connection has been taken to where an opponent waits: the lobby forgets it.
    virtual bool waitElsewhere(int connId, MatchRoom::Kind kind) {
        (void)connId;
        (void)kind;
        return false;
    }
    /// True once the server stops taking new players (see MatchServer::drain).
    virtual bool draining() const { return false; }
};

// Everything above the sockets: who is waiting, the rooms, the players' bindings, the
// conversation of each message type and the bots. One lobby per event loop, used on that
// loop's thread only.
class MatchLobby : private MatchRoomHost {
public:
    MatchLobby(const MatchSettings& settings, Database& db, MatchLobbyIo& io, uint32_t seed);
    /// Fly-flower lines are judged against `verses` instead of the database's bank.
    MatchLobby(const MatchSettings& settings, Database& db, MatchLobbyIo& io, uint32_t seed,
               const FlyVerseSource& verses);
    ~MatchLobby() override;

    /// A whole message from a connection of the given port.
    void onMessage(int connId, MatchRoom::Kind port, const ClientMessage& msg, int64_t nowMs);
    /// The connection is gone (closed by the peer, dropped for bad input or by us).
    void onDisconnect(int connId);
    /// Timers: questions, bots, waiting players, reclaiming rooms.
    void tick(int64_t nowMs);
    /// The next moment tick has something to do.
    int64_t wakeAt() const;

    size_t roomCount() const { return m_rooms.size(); }
    size_t waitingCount() const { return m_waiting[0].size() + m_waiting[1].size(); }
    size_t waitingCount(MatchRoom::Kind kind) const { return m_waiting[kind == MatchRoom::Kind::Quiz ? 0 : 1].size(); }
    /// Whether the connection waits or sits in a room here.
    bool holdsConnection(int connId) const { return m_bindings.count(connId) != 0; }
    /// The public id of the player on the connection, 0 when it holds none (for log lines).
    int64_t publicIdOf(int connId) const {
        auto it = m_bindings.find(connId);
        return it == m_bindings.end() ? 0 : it->second.publicId;
    }
    /// Whether the connection waits for an opponent here, and the waiting player.
    bool isWaiting(int connId) const;
    const MatchPlayer* waitingPlayer(int connId) const;
    /// Takes a waiting connection out of the queue without a word to it (it goes to an
    /// opponent elsewhere). False when it does not wait.
    bool takeWaiting(int connId);
    /// Whether the player behind the token plays a match here that has not finished.
    bool runsMatchFor(const std::string& token, int64_t nowMs);
    /// The room the connection plays in, null when none.
    const MatchRoom* roomOf(int connId) const;
    uint64_t roomsFormed() const { return m_roomsFormed; }
    uint64_t timersRun() const { return m_timersRun; }

    // What the operator's page shows of this lobby, by game (0 quiz, 1 fly-flower).
    struct Tally {
        uint64_t started[2] = {0, 0}, finished[2] = {0, 0}, bots[2] = {0, 0}, rooms[2] = {0, 0};
        uint64_t rejoins = 0;
        uint64_t running = 0;  // matches formed and not yet finished
    };
    const Tally& tally() const { return m_tally; }

private:
    struct Binding {
        int roomId = 0;
        int side = -1;
        int64_t playerId = 0;
        MatchRoom::Kind port = MatchRoom::Kind::Quiz;
        bool waiting = false;
        int64_t publicId = 0;
    };
    struct Waiting {
        int connId = 0;
        MatchPlayer player;
        int64_t cost = 0;
        int64_t since = 0;
    };

    void send(int connId, const std::string& body) override { m_io.send(connId, body); }
    void settle(MatchPlayer& a, MatchPlayer& b, int64_t startedMs, int64_t nowMs, int gameType) override;
    int64_t wallMillis(int64_t steadyMs) const override { return m_io.wallMillis(steadyMs); }

    void onJoin(int connId, MatchRoom::Kind port, const ClientMessage& msg, int64_t nowMs);
    void onExitRoom(int connId);
    void onExit(int connId, int64_t nowMs);
    void onRejoin(int connId, const ClientMessage& msg, int64_t nowMs);
    void refuse(int connId, const std::string& why);
    void dropWaiting(int64_t playerId, bool closeIt);
    bool pair(Waiting& a, Waiting* b, MatchRoom::Kind kind, int64_t nowMs);
    MatchRoom* roomHolding(int64_t playerId, int& side);
    void schedule(MatchRoom& room);
    void reclaim(int64_t nowMs);
    std::deque<Waiting>& queue(MatchRoom::Kind kind) { return m_waiting[kind == MatchRoom::Kind::Quiz ? 0 : 1]; }

    MatchSettings m_settings;
    MatchStore m_store;
    MatchQuestionSource m_questions;
    FlyVerseTable m_verseTable;
    const FlyVerseSource* m_verses;
    MatchLobbyIo& m_io;
    std::mt19937 m_rng;
    std::unordered_map<int, std::unique_ptr<MatchRoom>> m_rooms;
    std::unordered_map<int, Binding> m_bindings;           // by connection
    std::unordered_map<int64_t, int> m_roomOfPlayer;       // rooms that hold the player
    std::deque<Waiting> m_waiting[2];
    std::multimap<int64_t, int> m_timers;                  // (moment, room id); stale entries skipped
    std::unordered_map<int, int64_t> m_scheduled;          // the moment each room is queued for
    int m_nextRoomId = 1;
    uint64_t m_roomsFormed = 0;
    uint64_t m_timersRun = 0;
    int64_t m_nextReclaim = 0;
    Tally m_tally;
};
