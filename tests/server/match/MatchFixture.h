#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/Database.h"
#include "server/ServerConfig.h"
#include "server/match/MatchServer.h"
#include "tests/server/match/MatchTestClient.h"

// A match server on ephemeral loopback ports over a fresh database, on a clock the test
// moves by hand, with short timings.
class MatchFixture : public ::testing::Test {
protected:
    static constexpr const char* kKey = "Tk83Qz5w";

    struct Player {
        int64_t id = 0;
        int64_t publicId = 0;
        std::string token;
    };

    void SetUp() override;
    void TearDown() override;

    /// Settings of the test; override before startServer().
    virtual MatchSettings settings() const;
    void startServer();

    Player newPlayer(int64_t money = 5000, int dan = 1, int star = 0);
    int64_t money(const Player& p);
    int64_t column(const Player& p, const char* column);

    std::unique_ptr<MatchTestClient> quiz() { return std::make_unique<MatchTestClient>(m_server->quizPort(), kKey); }
    std::unique_ptr<MatchTestClient> fly() { return std::make_unique<MatchTestClient>(m_server->flyPort(), kKey); }

    /// Moves the server's clock and lets it run its timers.
    void advance(int64_t ms);
    /// Polls `done` for up to `timeoutMs` of real time.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

    /// Both players joined and matched: a is side A (waited), b side B.
    void matchPair(MatchTestClient& a, const Player& pa, MatchTestClient& b, const Player& pb);
    /// Both ask for question 1 and get it; A's message goes to `qa` when given.
    void firstQuestion(MatchTestClient& a, MatchTestClient& b, rapidjson::Document* qa = nullptr);
    /// Reads each client's join and checks the pairing: every client met another of
    /// `players` (client i plays players[i]), mutually and on the other side. `opponent[i]`
    /// is the index of client i's opponent, `side[i]` 0 for side A, 1 for side B.
    void readPairing(const std::vector<std::unique_ptr<MatchTestClient>>& clients, const std::vector<Player>& players,
                     std::vector<size_t>& opponent, std::vector<int>& side);

    std::string m_dir;
    Database m_db;
    ServerConfig m_config;
    std::unique_ptr<MatchServer> m_server;
    std::atomic<int64_t> m_now{1000000};
    int m_players = 0;
};

/// The right answer of a question record, and one that is wrong.
std::string rightAnswer(const rapidjson::Value& poetrys);
std::string wrongAnswer(const rapidjson::Value& poetrys);
