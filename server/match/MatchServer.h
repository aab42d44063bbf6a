#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/match/MatchLoop.h"
#include "server/match/MatchSettings.h"

struct ServerConfig;
class Database;
class DES;
class MatchDirectory;
class MatchNodeLink;
class MatchPeerCount;

// The two match listeners (poetry quiz and fly-flower) over several event loop threads
// (epoll, one per core unless the settings say otherwise). The first loop accepts and deals
// the connections round-robin, in accept order, to the loops; a connection moves to another
// loop only to meet its opponent or its room (see MatchDirectory). A client that sends
// garbage, stops reading or never says who it is loses its own connection only.
class MatchServer {
public:
    struct Stats {
        uint64_t connections = 0;  // open now
        uint64_t accepted = 0;
        uint64_t refused = 0;  // turned away at accept: too many in all or from one address
        uint64_t rooms = 0;    // open now
        uint64_t waiting = 0;  // players waiting for an opponent
        uint64_t roomsFormed = 0;
        uint64_t messagesIn = 0;
        uint64_t messagesOut = 0;
        uint64_t dropped = 0;    // connections closed for bad input, a full output buffer or idling
        uint64_t timersRun = 0;  // room timers that came due
        std::vector<uint64_t> loopConnections;  // open now, per loop
        // By game: 0 the poetry quiz, 1 fly-flower.
        uint64_t gameConnections[2] = {0, 0}, gameRooms[2] = {0, 0}, gameWaiting[2] = {0, 0};
        uint64_t matchesStarted[2] = {0, 0}, matchesFinished[2] = {0, 0}, botMatches[2] = {0, 0};
        uint64_t rejoins = 0;
        uint64_t runningMatches = 0;  // matches formed and not finished
        uint64_t seatsOpened = 0;     // players of other nodes seated in rooms here (with --redis)
        uint64_t relays = 0;          // players here in a room on another node, now
    };

    MatchServer(const ServerConfig& config, Database& db);
    MatchServer(const ServerConfig& config, Database& db, const MatchSettings& settings);
    ~MatchServer();
    MatchServer(const MatchServer&) = delete;
    MatchServer& operator=(const MatchServer&) = delete;

    /// Binds both ports (0 picks a free one) and starts the loop threads.
    bool start(std::string& error);
    /// Stops the loops and closes every connection. Safe to call twice.
    void stop();

    /// The ports actually bound; valid after start.
    int quizPort() const { return m_quizPort; }
    int flyPort() const { return m_flyPort; }
    /// Number of event loops; valid after start.
    int loopCount() const { return static_cast<int>(m_loops.size()); }
    /// Readable from any thread.
    Stats stats() const;

    /// Replaces the steady clock (milliseconds) before start; tests drive time with it.
    /// The function is called on the loop threads.
    void setClock(std::function<int64_t()> steadyMs) { m_clock = std::move(steadyMs); }
    /// Makes the loops run their timers now (after a test moved its clock). Any thread.
    void wake();
    /// Stops taking new players: joins are refused and waiting players sent away, while
    /// running matches play on and their players may still rejoin. Any thread.
    void drain();
    bool draining() const { return m_draining.load(); }
    /// True once every loop has run a turn since drain(): from then on no match forms here.
    bool drainSettled() const;

private:
    void acceptAll(int listenFd, MatchRoom::Kind kind);

    const ServerConfig& m_config;
    Database& m_db;
    MatchSettings m_settings;
    std::unique_ptr<DES> m_des;
    std::unique_ptr<MatchDirectory> m_directory;
    std::unique_ptr<MatchNodeLink> m_link;
    std::unique_ptr<MatchPeerCount> m_peers;
    MatchLoop::Shared m_shared;
    std::vector<std::unique_ptr<MatchLoop>> m_loops;
    std::atomic<size_t> m_open{0};
    int m_nextConnId = 1;  // accept runs on the first loop only
    size_t m_nextLoop = 0;
    int m_quizFd = -1, m_flyFd = -1;
    int m_quizPort = 0, m_flyPort = 0;
    std::function<int64_t()> m_clock;
    bool m_running = false;
    std::atomic<uint64_t> m_statAccepted{0}, m_statRefused{0};
    std::atomic<bool> m_draining{false};
};
