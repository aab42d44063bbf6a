#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "server/BackendServer.h"
#include "server/Database.h"
#include "server/ServerConfig.h"

// A real backend on a free loopback port over a fresh data folder, driven over HTTP, with
// fixed prices and gift windows and a settable server clock. Fixtures and checks read and
// write the server's own database connection directly.
class EconomyFixture : public ::testing::Test {
protected:
    // 2017-03-05 12:30:00 China time.
    static constexpr int64_t kNoon = 1488688200000LL;

    void SetUp() override;
    void TearDown() override;

    /// Starts a server on the data folder with m_config and the fixture clock.
    void startServer();
    /// Stops the server and starts a new one on the same folder: a new database connection
    /// with nothing cached.
    void restartServer();
    /// The server's database connection.
    Database& db() { return m_server->db(); }

    /// A new player set up as the backend does at first login; returns the player id.
    int64_t newPlayer(const std::string& deviceId);
    std::string token(int64_t player);
    void setBalance(int64_t player, int64_t money, int64_t diamond);
    int64_t money(int64_t player);
    int64_t diamond(int64_t player);
    int64_t itemCount(int64_t player, int64_t propid);
    int64_t holding(int64_t player, int64_t propid);
    /// Runs SQL that the test owns (fixtures only, never request data).
    void sql(const std::string& statement);
    int64_t scalar(const std::string& query);
    /// Every row of the player-owned tables and the balances, as one text.
    std::string snapshot();
    /// Rows changed through the server's connection so far, rolled-back ones included: equal
    /// before and after a request means the request wrote nothing at all.
    int64_t totalChanges();

    /// Posts a body over HTTP as the client would and parses the reply (m_lastStatus and
    /// m_lastText keep its status and text).
    rapidjson::Document post(const std::string& path, const std::string& body);
    /// The next request token, unique per request like the client's millisecond clock.
    std::string logTime();
    /// The player's whole login reply over HTTP (by the device id it was made with).
    rapidjson::Document login(int64_t player);

    static std::string str(const rapidjson::Value& obj, const char* key);

    std::string m_dir;
    ServerConfig m_config;
    std::unique_ptr<BackendServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
    std::atomic<int64_t> m_now{kNoon};
    std::atomic<int64_t> m_token{1000};
    int m_lastStatus = 0;
    std::string m_lastText;
};
