#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "server/Database.h"
#include "server/Router.h"
#include "server/ServerConfig.h"

// A fresh database with the accounts and economy areas, the economy handlers on a Router,
// fixed prices and gift windows, and a settable server clock.
class EconomyFixture : public ::testing::Test {
protected:
    // 2017-03-05 12:30:00 China time.
    static constexpr int64_t kNoon = 1488688200000LL;

    void SetUp() override;
    void TearDown() override;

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

    /// Posts a body as the client would and parses the reply.
    rapidjson::Document post(const std::string& path, const std::string& body);
    /// The next request token, unique per request like the client's millisecond clock.
    std::string logTime();
    /// The login members the economy contributes.
    rapidjson::Document login(int64_t player);

    static std::string str(const rapidjson::Value& obj, const char* key);

    std::string m_dir;
    ServerConfig m_config;
    Database m_db;
    std::unique_ptr<Router> m_router;
    std::atomic<int64_t> m_now{kNoon};
    std::atomic<int64_t> m_token{1000};
    int m_lastStatus = 0;
};
