#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include <sys/resource.h>

#include "tests/server/match/MatchFixture.h"

namespace {

// Many players at once over four event loops: every room forms exactly once, nobody sits in
// two rooms, and every message of a room arrives, in order. 1000 clients (100 under the
// thread checker); VD_MATCH_LOAD_CLIENTS sets another count.
class MatchLoadTest : public MatchFixture {
protected:
    MatchSettings settings() const override {
        MatchSettings s = MatchFixture::settings();
        s.loops = 4;
        s.maxPerAddress = s.maxConnections;  // every client comes from 127.0.0.1
        return s;
    }
    void SetUp() override {
        MatchFixture::SetUp();
        startServer();
    }
};

long rssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultClients = 100;  // the thread checker slows every socket call a lot
#else
constexpr int kDefaultClients = 1000;
#endif

// Each client needs two descriptors here (its own and the server's end), plus some slack.
int clientCount() {
    const char* env = std::getenv("VD_MATCH_LOAD_CLIENTS");
    int n = env ? std::atoi(env) : kDefaultClients;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        const rlim_t wanted = static_cast<rlim_t>(n) * 2 + 256;
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = std::min(wanted, limit.rlim_max);
            setrlimit(RLIMIT_NOFILE, &limit);
            getrlimit(RLIMIT_NOFILE, &limit);
        }
        const int fits = static_cast<int>((std::min<rlim_t>(limit.rlim_cur, 1u << 20) - 256) / 2);
        if (fits < n) {
            std::cout << "[ load     ] only " << fits << " descriptor pairs allowed; running " << fits
                      << " clients instead of " << n << std::endl;
            n = fits;
        }
    }
    return std::max(2, n - n % 2);
}

TEST_F(MatchLoadTest, ManyRoomsFormOnceAndKeepTheirMessagesInOrder) {
    const int n = clientCount();
    std::vector<Player> players;
    std::vector<std::unique_ptr<MatchTestClient>> clients;
    for (int i = 0; i < n; ++i) {
        players.push_back(newPlayer());
        clients.push_back(quiz());
        ASSERT_TRUE(clients.back()->connected());
    }
    const long rssBefore = rssKb();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) clients[static_cast<size_t>(i)]->send(body::join(players[static_cast<size_t>(i)].token));

    // Who was paired with whom, by public id.
    std::vector<size_t> opponent;
    std::vector<int> side;
    ASSERT_NO_FATAL_FAILURE(readPairing(clients, players, opponent, side));
    std::set<std::pair<size_t, size_t>> rooms;
    for (size_t i = 0; i < opponent.size(); ++i) rooms.emplace(std::min(i, opponent[i]), std::max(i, opponent[i]));
    EXPECT_EQ(rooms.size(), static_cast<size_t>(n / 2));
    // The counters are published at the end of the loop turn that sent the joins.
    EXPECT_TRUE(waitUntil([&] { return m_server->stats().roomsFormed >= static_cast<uint64_t>(n / 2); }));
    EXPECT_EQ(m_server->stats().roomsFormed, static_cast<uint64_t>(n / 2));
    EXPECT_EQ(m_server->stats().waiting, 0u);

    // Each room plays its whole match on its own thread: A sends numbered expressions
    // between the questions, B checks that they come complete and in order.
    std::atomic<int> failures{0};
    auto play = [&](size_t ia, size_t ib) {
        MatchTestClient& a = *clients[ia];
        MatchTestClient& b = *clients[ib];
        a.send(body::next(0));
        b.send(body::next(0));
        rapidjson::Document qa = a.waitFor("nextpoetrys", 10000);
        rapidjson::Document qb = b.waitFor("nextpoetrys", 10000);
        int expr = 0;
        for (int q = 1; q <= 5; ++q) {
            if (!qa.IsObject() || !qb.IsObject() || qa["poetrys"]["sortid"].GetInt() != q) {
                ++failures;
                return;
            }
            for (int k = 0; k < 3; ++k) a.send(body::waymsg(std::to_string(++expr % 15 + 1)));
            a.send(body::answer(q, rightAnswer(qa["poetrys"]), 100));
            b.send(body::answer(q, wrongAnswer(qb["poetrys"]), 100));
            for (int k = expr - 2; k <= expr; ++k)
                if (str(b.waitFor("waymsg", 10000), "expression") != std::to_string(k % 15 + 1)) ++failures;
            if (!a.waitFor("answer_result", 10000).IsObject() || !b.waitFor("answer_result", 10000).IsObject()) {
                ++failures;
                return;
            }
            if (q == 5) break;
            a.send(body::next(q));
            b.send(body::next(q));
            qa = a.waitFor("nextpoetrys", 10000);
            qb = b.waitFor("nextpoetrys", 10000);
        }
        a.send(body::resultend(""));
        b.send(body::resultend(""));
        if (str(a.waitFor("resulte", 10000), "winflagA") != "1") ++failures;
        if (!b.waitFor("resulte", 10000).IsObject()) ++failures;
    };
    std::vector<std::thread> threads;
    for (const auto& [i, j] : rooms) {
        const size_t ia = side[i] == 0 ? i : j;
        threads.emplace_back(play, ia, ia == i ? j : i);
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(failures.load(), 0);
    const double perSecond = static_cast<double>(rooms.size()) / seconds;
    std::cout << "[ load     ] " << n << " clients, " << rooms.size() << " matches in " << seconds << " s ("
              << perSecond << " matches/s), process memory " << rssKb() << " kB (+" << rssKb() - rssBefore
              << " kB during the run)\n";
    RecordProperty("matches_per_second", std::to_string(perSecond));
}

}  // namespace
