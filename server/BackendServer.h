#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/Database.h"
#include "server/Router.h"
#include "server/ServerConfig.h"

struct HttpRequest;
struct MatchSettings;
struct HttpAnswer;

// The whole server process minus main(): database, migrations, question import, the HTTP
// backend (event-driven front, handler pool) with the development WeChat endpoint, and the match listeners.
class BackendServer {
public:
    explicit BackendServer(ServerConfig config);
    ~BackendServer();
    BackendServer(const BackendServer&) = delete;
    BackendServer& operator=(const BackendServer&) = delete;

    /// Opens <dataDir>/verseduel.sqlite, migrates, imports the question bank once, binds
    /// every listener (port 0 picks a free one) and starts serving. False with a reason.
    bool start(std::string& error);
    /// Stops accepting, finishes the requests in flight and closes the database. Idempotent.
    void stop();

    /// The bound HTTP port (after start), 0 in the match role.
    int httpPort() const { return m_httpPort; }
    /// The bound match ports (after start), 0 when the match side is off.
    int quizPort() const;
    int flyPort() const;
    /// The bound metrics port, 0 when the page is off.
    int metricsPort() const;
    /// The match side stops taking new players and lets running matches end (see
    /// MatchServer::drain); the HTTP side serves on until stop().
    void beginDrain();
    /// Matches still being played (0 without match listeners), with the players held here
    /// for a room on another node.
    size_t runningMatches() const;
    /// Open match connections: players waiting, playing or still on a result screen.
    size_t matchConnections() const;
    /// After beginDrain: true once every match loop has seen it, so runningMatches counts
    /// every match that will ever run here.
    bool drainSettled() const;
    Database& db() { return m_db; }
    const ServerConfig& config() const { return m_config; }
    Router& router() { return m_router; }

    /// Replaces the wall clock (milliseconds since the epoch) that requests see; tests only.
    /// Call before start().
    void setClock(std::function<int64_t()> nowMillis) { m_clock = std::move(nowMillis); }
    int64_t nowMillis() const;
    /// False keeps the match listeners off (tests of the HTTP side only).
    void setMatchEnabled(bool enabled) { m_matchEnabled = enabled; }
    /// Match timings and steady clock other than the config's; tests only, before start().
    void setMatchTimings(const MatchSettings& settings, std::function<int64_t()> steadyMs);

private:
    // The database's requests, taken on the socket thread; false leaves the rest to route().
    bool routeToDatabase(const HttpRequest& request, std::function<void(HttpAnswer)>& respond);
    void route(const HttpRequest& request, std::function<void(HttpAnswer)> respond);

    struct Impl;
    ServerConfig m_config;
    Database m_db;
    Router m_router;
    std::unique_ptr<Impl> m_impl;
    std::function<int64_t()> m_clock;
    int m_httpPort = 0;
    bool m_matchEnabled = true;
    bool m_started = false;
};
