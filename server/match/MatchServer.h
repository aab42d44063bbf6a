#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/match/MatchLobby.h"
#include "server/match/MatchSettings.h"

struct ServerConfig;
class Database;
class DES;

// The two match listeners (poetry quiz and fly-flower) on one event loop thread (epoll):
// reads the clients' enciphered messages, hands them to the lobby and writes the framed
// replies. A client that sends garbage or stops reading loses its own connection only.
class MatchServer : private MatchLobbyIo {
public:
    struct Stats {
        uint64_t connections = 0;  // open now
        uint64_t accepted = 0;
        uint64_t rooms = 0;        // open now
        uint64_t waiting = 0;      // players waiting for an opponent
        uint64_t roomsFormed = 0;
        uint64_t messagesIn = 0;
        uint64_t messagesOut = 0;
        uint64_t dropped = 0;      // connections closed for bad input or a full output buffer
        uint64_t timersRun = 0;    // room timers that came due
    };

    MatchServer(const ServerConfig& config, Database& db);
    MatchServer(const ServerConfig& config, Database& db, const MatchSettings& settings);
    ~MatchServer() override;
    MatchServer(const MatchServer&) = delete;
    MatchServer& operator=(const MatchServer&) = delete;

    /// Binds both ports (0 picks a free one) and starts the loop thread.
    bool start(std::string& error);
    /// Stops the loop and closes every connection. Safe to call twice.
    void stop();

    /// The ports actually bound; valid after start.
    int quizPort() const { return m_quizPort; }
    int flyPort() const { return m_flyPort; }
    /// Readable from any thread.
    Stats stats() const;

    /// Replaces the steady clock (milliseconds) before start; tests drive time with it.
    /// The function is called on the loop thread.
    void setClock(std::function<int64_t()> steadyMs) { m_clock = std::move(steadyMs); }
    /// Echoes every message body back instead of playing: the baseline of the benchmark,
    /// the same loop, cipher and framing with no match behind them. Set before start.
    void setEchoMode(bool echo) { m_echo = echo; }
    /// Makes the loop run its timers now (after a test moved its clock). Any thread.
    void wake();

private:
    struct Connection;

    int64_t now() const;
    void run();
    void acceptAll(int listenFd, MatchRoom::Kind kind);
    void readFrom(Connection& c);
    void flush(Connection& c);
    void drop(int connId, const std::string& why);
    void closeNow(int connId);
    void updateInterest(Connection& c);
    void touch(Connection& c);

    void send(int connId, const std::string& body) override;
    void closeAfterFlush(int connId) override;
    int64_t wallMillis(int64_t steadyMs) const override;

    const ServerConfig& m_config;
    Database& m_db;
    MatchSettings m_settings;
    std::unique_ptr<DES> m_des;
    std::unique_ptr<MatchLobby> m_lobby;
    std::unordered_map<int, std::unique_ptr<Connection>> m_conns;
    int m_nextConnId = 1;
    int m_epoll = -1;
    int m_wake = -1;
    int m_quizFd = -1, m_flyFd = -1;
    int m_quizPort = 0, m_flyPort = 0;
    int64_t m_wallAtStart = 0, m_steadyAtStart = 0;
    std::function<int64_t()> m_clock;
    bool m_echo = false;
    std::string m_scratch;
    std::vector<int> m_touched;  // connections with output or a close pending
    std::thread m_thread;
    std::atomic<bool> m_running{false};

    std::atomic<uint64_t> m_statConnections{0}, m_statAccepted{0}, m_statRooms{0}, m_statWaiting{0}, m_statRoomsFormed{0},
        m_statIn{0}, m_statOut{0}, m_statDropped{0}, m_statTimers{0};
};
