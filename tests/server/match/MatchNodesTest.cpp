#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iostream>
#include <atomic>
#include <set>
#include <thread>

#include "server/Statement.h"
#include "server/redis/RedisConnection.h"
#include "tests/server/match/MatchFixture.h"
#include "tests/support/RedisServer.h"
#include "tests/support/ServerProcess.h"

namespace {

// Three match nodes in this process on one database, pairing through a private Redis, on
// the fixture's hand-moved clock. Heartbeats run on real time and expire quickly.
class MatchNodesTest : public MatchFixture {
protected:
    static constexpr int kNodes = 3;

    MatchSettings settings() const override {
        MatchSettings s = MatchFixture::settings();
        s.maxPerAddress = s.maxConnections;  // every client comes from 127.0.0.1
        // Short enough that a node's death shows within seconds, long enough that a loaded
        // machine (sanitizers, two cores) never misses a heartbeat and buries a live node.
        s.nodeTtlMs = 2000;
        return s;
    }

    void SetUp() override {
        MatchFixture::SetUp();
        if (IsSkipped()) return;
        std::string error;
        bool missing = false;
        if (!m_redis.start(error, missing)) {
            if (missing) GTEST_SKIP() << "Redis tests skipped: " << error;
            FAIL() << error;
        }
        for (int i = 0; i < kNodes; ++i) {
            m_configs[i] = m_config;
            m_configs[i].redis = m_redis.url();
            m_configs[i].nodeId = "node" + std::to_string(i);
            m_nodes[i] = std::make_unique<MatchServer>(m_configs[i], m_db, settings());
            m_nodes[i]->setClock([this] { return m_now.load(); });
            ASSERT_TRUE(m_nodes[i]->start(error)) << error;
        }
    }

    void TearDown() override {
        for (auto& node : m_nodes)
            if (node) node->stop();
        MatchFixture::TearDown();
    }

    std::unique_ptr<MatchTestClient> client(int node) {
        return std::make_unique<MatchTestClient>(m_nodes[node]->quizPort(), kKey);
    }

    // Players waiting or seated in rooms over all live nodes.
    uint64_t placed() const {
        uint64_t n = 0;
        for (const auto& node : m_nodes)
            if (node) {
                const MatchServer::Stats s = node->stats();
                n += s.waiting + 2 * s.roomsFormed;
            }
        return n;
    }

    uint64_t seats() const {
        uint64_t n = 0;
        for (const auto& node : m_nodes)
            if (node) n += node->stats().seatsOpened;
        return n;
    }

    void moveClock(int64_t ms) {
        m_now += ms;
        for (auto& node : m_nodes)
            if (node) node->wake();
    }

    // Joins one after another, each once it waits or plays: the next finds it through Redis.
    void joinInTurn(std::vector<std::unique_ptr<MatchTestClient>>& clients, const std::vector<Player>& players) {
        const uint64_t before = placed();
        for (size_t i = 0; i < clients.size(); ++i) {
            clients[i]->send(body::join(players[i].token));
            ASSERT_TRUE(waitUntil([&] { return placed() == before + i + 1; }, 5000)) << "client " << i;
        }
    }

    int64_t historyRows(const Player& p) {
        Statement st(m_db, "SELECT count(*) FROM match_history WHERE player_a = ? OR player_b = ?");
        st.bind(1, p.id).bind(2, p.id);
        return st.step() ? st.columnInt(0) : -1;
    }

    // Question `q` answered, A right and B wrong.
    static void answerOne(MatchTestClient& a, MatchTestClient& b, const rapidjson::Document& qa,
                          const rapidjson::Document& qb, int q) {
        a.send(body::answer(q, rightAnswer(qa["poetrys"]), 100));
        b.send(body::answer(q, wrongAnswer(qb["poetrys"]), 100));
    }

    // Rooms whose state in Redis shows a score.
    int scoredRooms() {
        RedisAddress address;
        std::string error;
        RedisConnection redis;
        if (!RedisAddress::parse(m_redis.url(), address, error) || !redis.connect(address, 1000, error)) return -1;
        const RedisReply keys = redis.command({"KEYS", "vd:room:*"});
        int scored = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            const RedisReply sa = redis.command({"HGET", keys.element(i), "sa"});
            const RedisReply sb = redis.command({"HGET", keys.element(i), "sb"});
            if (std::atof(sa.text().c_str()) + std::atof(sb.text().c_str()) > 0) ++scored;
        }
        return scored;
    }

    RedisServer m_redis;
    std::array<ServerConfig, kNodes> m_configs;
    std::array<std::unique_ptr<MatchServer>, kNodes> m_nodes;
};

#ifdef VD_SANITIZED_BUILD
constexpr int kClients = 40;  // the sanitizers slow every socket call
#else
constexpr int kClients = 200;
#endif

// Clients spread over the nodes play whole matches, most against a player of another node,
// and every match is stored exactly once.
TEST_F(MatchNodesTest, ClientsOnThreeNodesPlayWholeMatchesStoredOnce) {
    std::vector<Player> players;
    std::vector<std::unique_ptr<MatchTestClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        players.push_back(newPlayer());
        clients.push_back(client(i % kNodes));
        ASSERT_TRUE(clients.back()->connected());
    }
    ASSERT_NO_FATAL_FAILURE(joinInTurn(clients, players));

    std::vector<size_t> opponent;
    std::vector<int> side;
    ASSERT_NO_FATAL_FAILURE(readPairing(clients, players, opponent, side));
    std::set<std::pair<size_t, size_t>> rooms;
    size_t across = 0;
    for (size_t i = 0; i < opponent.size(); ++i) {
        if (rooms.emplace(std::min(i, opponent[i]), std::max(i, opponent[i])).second && i % kNodes != opponent[i] % kNodes)
            ++across;
    }
    ASSERT_EQ(rooms.size(), static_cast<size_t>(kClients / 2));
    std::cout << "[ nodes    ] " << rooms.size() << " pairs, " << across << " across nodes\n";
    EXPECT_GT(across * 2, rooms.size()) << "most pairs should meet across nodes";
    EXPECT_EQ(seats(), across) << "each pair across nodes seats one player in the other's room";

    std::atomic<int> failures{0};
    auto play = [&](size_t ia, size_t ib) {
        MatchTestClient& a = *clients[ia];
        MatchTestClient& b = *clients[ib];
        a.send(body::next(0));
        b.send(body::next(0));
        for (int q = 1; q <= 5; ++q) {
            rapidjson::Document qa = a.waitFor("nextpoetrys");
            rapidjson::Document qb = b.waitFor("nextpoetrys");
            if (!qa.IsObject() || !qb.IsObject() || qa["poetrys"]["sortid"].GetInt() != q) {
                ++failures;
                return;
            }
            a.send(body::waymsg(std::to_string(q)));
            answerOne(a, b, qa, qb, q);
            if (str(b.waitFor("waymsg"), "expression") != std::to_string(q)) ++failures;
            if (!a.waitFor("answer_result").IsObject() || !b.waitFor("answer_result").IsObject()) {
                ++failures;
                return;
            }
            if (q < 5) {
                a.send(body::next(q));
                b.send(body::next(q));
            }
        }
        a.send(body::resultend(""));
        b.send(body::resultend(""));
        if (str(a.waitFor("resulte"), "winflagA") != "1") ++failures;
        if (!b.waitFor("resulte").IsObject()) ++failures;
        for (MatchTestClient* c : {&a, &b}) {
            c->send(body::exit());
            if (!isType(c->waitFor("end"), "end") || !c->waitClosed()) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (const auto& [i, j] : rooms) {
        const size_t ia = side[i] == 0 ? i : j;
        threads.emplace_back(play, ia, ia == i ? j : i);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (const Player& p : players) EXPECT_EQ(historyRows(p), 1) << "player " << p.id;
    for (const auto& [i, j] : rooms) {
        const Player& winner = players[side[i] == 0 ? i : j];
        EXPECT_EQ(column(winner, "wins"), 1);
    }
}

// Joins all at once on three nodes: every player finds a human opponent, none is left to
// wait for a bot.
TEST_F(MatchNodesTest, JoinsAtOnceOnThreeNodesAllPair) {
    constexpr int kBurst = 60;
    std::vector<Player> players;
    std::vector<std::unique_ptr<MatchTestClient>> clients;
    for (int i = 0; i < kBurst; ++i) {
        players.push_back(newPlayer());
        clients.push_back(client(i % kNodes));
    }
    for (size_t i = 0; i < clients.size(); ++i) clients[i]->send(body::join(players[i].token));
    int paired = 0;
    for (auto& c : clients) {
        rapidjson::Document j = c->next(3000);
        if (isType(j, "join") || isType(j, "join_B")) ++paired;
    }
    EXPECT_EQ(paired, kBurst);
    uint64_t waiting = 0;
    for (auto& node : m_nodes) waiting += node->stats().waiting;
    EXPECT_EQ(waiting, 0u);
}

// A client killed mid-match comes back through another node: the one who played on its
// room's node through a third, the one seated from another node through the room's own.
TEST_F(MatchNodesTest, KilledClientsRejoinTheirRoomThroughAnotherNode) {
    const Player pa = newPlayer(), pb = newPlayer();
    std::vector<std::unique_ptr<MatchTestClient>> clients;
    clients.push_back(client(0));
    clients.push_back(client(1));
    ASSERT_NO_FATAL_FAILURE(joinInTurn(clients, {pa, pb}));
    auto a = std::move(clients[0]), b = std::move(clients[1]);
    ASSERT_TRUE(isType(a->waitFor("join_B"), "join_B"));
    ASSERT_TRUE(isType(b->waitFor("join"), "join"));
    EXPECT_EQ(seats(), 1u);
    ASSERT_NO_FATAL_FAILURE(firstQuestion(*a, *b));

    struct Case {
        const char* name;
        std::unique_ptr<MatchTestClient>& c;
        const Player& p;
        int through;
        rapidjson::Document resumed;
    } cases[] = {{"room's own player through a third node", a, pa, 2, {}},
                 {"seated player through the room's node", b, pb, 0, {}}};
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.c->close();
        // The room hears of the loss before the comeback.
        ASSERT_TRUE(waitUntil([&] {
            uint64_t n = 0;
            for (auto& node : m_nodes) n += node->stats().connections;
            return n == 1;
        }));
        k.c = client(k.through);
        k.c->send(body::endwifi(k.p.token));
        k.resumed = k.c->waitFor("endwifi_poe");
        ASSERT_EQ(str(k.resumed, "state"), "success") << str(k.resumed, "type");
        EXPECT_EQ(str(k.resumed, "subjectcount"), "0");  // question 1 still runs
        ASSERT_TRUE(k.resumed["poetrys"].IsObject());
        ASSERT_EQ(k.resumed["poetrys"]["sortid"].GetInt(), 1);
    }
    // A now plays through node 2, which a drain there waits for; B is on the room's node.
    EXPECT_TRUE(waitUntil([&] { return m_nodes[2]->stats().relays == 1 && m_nodes[1]->stats().relays == 0; }));
    EXPECT_EQ(m_nodes[0]->stats().relays, 0u);
    // The match plays on from the resumed question to its one result.
    rapidjson::Document qa, qb;
    qa.CopyFrom(cases[0].resumed, qa.GetAllocator());
    qb.CopyFrom(cases[1].resumed, qb.GetAllocator());
    for (int q = 1; q <= 5; ++q) {
        ASSERT_TRUE(qa.IsObject() && qb.IsObject()) << "question " << q;
        ASSERT_EQ(qa["poetrys"]["sortid"].GetInt(), q);
        answerOne(*a, *b, qa, qb, q);
        ASSERT_TRUE(a->waitFor("answer_result").IsObject());
        ASSERT_TRUE(b->waitFor("answer_result").IsObject());
        if (q < 5) {
            a->send(body::next(q));
            b->send(body::next(q));
            qa = a->waitFor("nextpoetrys");
            qb = b->waitFor("nextpoetrys");
        }
    }
    a->send(body::resultend(""));
    b->send(body::resultend(""));
    EXPECT_EQ(str(a->waitFor("resulte"), "winflagA"), "1");
    EXPECT_TRUE(b->waitFor("resulte").IsObject());
    EXPECT_EQ(historyRows(pa), 1);
    EXPECT_EQ(historyRows(pb), 1);

    // Its match over, a player's next one is paired where it connects, not at the old room's node.
    a->send(body::exit());
    ASSERT_TRUE(a->waitClosed());
    EXPECT_TRUE(waitUntil([&] { return m_nodes[2]->stats().relays == 0; }));
    const uint64_t formedAtOldNode = m_nodes[0]->stats().roomsFormed;
    std::vector<std::unique_ptr<MatchTestClient>> again;
    again.push_back(client(1));
    again.push_back(client(2));
    ASSERT_NO_FATAL_FAILURE(joinInTurn(again, {pa, newPlayer()}));
    EXPECT_TRUE(isType(again[0]->waitFor("join_B"), "join_B"));
    EXPECT_TRUE(isType(again[1]->waitFor("join"), "join"));
    EXPECT_EQ(m_nodes[0]->stats().roomsFormed, formedAtOldNode);
    EXPECT_EQ(m_nodes[1]->stats().roomsFormed, 1u);
}

// A node dies mid-match. Its own players lose their connection. A player of another node
// seated in one of its rooms gets the end of that match, settled once from the room's last
// state; a room of another node that seated one of its players plays on to its end, as when
// an opponent leaves.
TEST_F(MatchNodesTest, ANodeKilledMidMatchEndsItsRoomsCleanlyForTheOthers) {
    const Player pa = newPlayer(), pb = newPlayer(), pc = newPlayer(), pd = newPlayer();
    std::vector<std::unique_ptr<MatchTestClient>> clients;
    clients.push_back(client(0));  // a waits on node 0
    clients.push_back(client(1));  // b joins it there from node 1
    clients.push_back(client(1));  // c waits on node 1
    clients.push_back(client(0));  // d joins it there from node 0
    ASSERT_NO_FATAL_FAILURE(joinInTurn(clients, {pa, pb, pc, pd}));
    MatchTestClient &a = *clients[0], &b = *clients[1], &c = *clients[2], &d = *clients[3];
    ASSERT_TRUE(isType(a.waitFor("join_B"), "join_B"));
    ASSERT_TRUE(isType(b.waitFor("join"), "join"));
    ASSERT_TRUE(isType(c.waitFor("join_B"), "join_B"));
    ASSERT_TRUE(isType(d.waitFor("join"), "join"));
    ASSERT_EQ(seats(), 2u);
    for (auto [x, y] : {std::pair<MatchTestClient*, MatchTestClient*>{&a, &b}, {&c, &d}}) {
        rapidjson::Document qx, qy;
        x->send(body::next(0));
        y->send(body::next(0));
        qx = x->waitFor("nextpoetrys");
        qy = y->waitFor("nextpoetrys");
        ASSERT_TRUE(qx.IsObject() && qy.IsObject());
        // Question 1: B and D (the seated ones) right this time.
        answerOne(*y, *x, qy, qx, 1);
        ASSERT_TRUE(x->waitFor("answer_result").IsObject());
        ASSERT_TRUE(y->waitFor("answer_result").IsObject());
    }
    // Both rooms' states, with question 1 scored, are in Redis; then node 0 dies.
    ASSERT_TRUE(waitUntil([&] { return scoredRooms() == 2; }));
    m_nodes[0]->stop();
    m_nodes[0].reset();
    EXPECT_TRUE(a.waitClosed(2000));
    EXPECT_TRUE(d.waitClosed(2000));

    // B's room was on node 0: node 1 ends it from its last state, B one question ahead.
    rapidjson::Document result = b.waitFor("resulte", 15000);
    ASSERT_TRUE(result.IsObject()) << "no result for the seated player";
    EXPECT_EQ(str(result, "winflagB"), "1");
    // Its result screen asks for the result and leaves as after any match.
    b.send(body::resultend(""));
    EXPECT_EQ(str(b.waitFor("resulte"), "winflagB"), "1");
    b.send(body::exit());
    EXPECT_TRUE(isType(b.waitFor("end"), "end"));
    EXPECT_TRUE(b.waitClosed());
    EXPECT_EQ(historyRows(pa), 1);
    EXPECT_EQ(historyRows(pb), 1);
    EXPECT_EQ(column(pb, "wins"), 1);

    // C's room is on node 1: it plays on without D and ends as usual.
    ASSERT_TRUE(waitUntil([&] { return m_nodes[1]->stats().connections == 1; }, 5000));
    c.send(body::next(1));  // both answered question 1: the next comes at once
    for (int q = 2; q <= 5; ++q) {
        rapidjson::Document qc = c.waitFor("nextpoetrys");
        ASSERT_TRUE(qc.IsObject()) << "question " << q;
        ASSERT_EQ(qc["poetrys"]["sortid"].GetInt(), q);
        c.send(body::answer(q, rightAnswer(qc["poetrys"]), 100));
        ASSERT_TRUE(c.waitFor("answer_result_self").IsObject());
        if (q == 5) break;
        c.send(body::next(q));
        moveClock(30000);  // D never answers: the question runs out
    }
    c.send(body::resultend(""));
    moveClock(30000);
    EXPECT_EQ(str(c.waitFor("resulte"), "winflagA"), "1");
    EXPECT_EQ(historyRows(pc), 1);
    EXPECT_EQ(historyRows(pd), 1);
}

}  // namespace

namespace {

// The server program in its roles: one backend and two match nodes on one database file and
// one Redis. Two players signed in through the backend meet across the two nodes.
TEST(MatchNodeProcessesTest, TwoMatchNodeProgramsPairPlayersThroughRedis) {
    const std::string binary = ServerProcess::binaryPath();
    if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "server binary not built: " << binary;
    RedisServer redis;
    std::string error;
    bool missing = false;
    if (!redis.start(error, missing)) {
        if (missing) GTEST_SKIP() << "Redis tests skipped: " << error;
        FAIL() << error;
    }
    char tmpl[] = "/tmp/vd-nodes-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string overrides = dir + "/overrides.json";
    std::ofstream(overrides) << "{}";
    // Both players leave their room mid-countdown: it counts as running, so the drain is cut short.
    const std::vector<std::string> shared{"--database", "sqlite:" + dir + "/shared.sqlite", "--bot-wait", "60",
                                          "--drain-seconds", "1"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), shared.begin(), shared.end());
        return more;
    };
    // The backend first: it builds the tables and the bank the nodes then find.
    ServerProcess backend, node1, node2;
    ASSERT_TRUE(backend.start(binary, dir + "/backend", overrides, with({"--role", "backend"})));
    ASSERT_TRUE(node1.start(binary, dir + "/node1", overrides,
                            with({"--role", "match", "--redis", redis.url(), "--node-id", "p1", "--metrics-port", "0"})));
    ASSERT_TRUE(node2.start(binary, dir + "/node2", overrides,
                            with({"--role", "match", "--redis", redis.url(), "--node-id", "p2", "--metrics-port", "0"})));
    EXPECT_EQ(node1.port(), 0);  // no HTTP on a match node
    ASSERT_NE(node1.quizPort(), 0);

    httplib::Client http("127.0.0.1", backend.port());
    http.set_read_timeout(5, 0);
    std::string tokens[2];
    for (int i = 0; i < 2; ++i) {
        auto reply = http.Post("/login",
                               "type=login&openid=node-player-" + std::to_string(i) +
                                   "&nickname=n&sex=1&headimgurl=&logTime1",
                               "text/plain");
        ASSERT_TRUE(reply);
        rapidjson::Document d;
        d.Parse(reply->body.c_str());
        ASSERT_TRUE(d.IsObject() && d.HasMember("useridshare")) << reply->body;
        tokens[i] = d["useridshare"].GetString();
    }
    const std::string key = "Vd26Poem";  // res/settings.json, as the programs read it
    MatchTestClient a(node1.quizPort(), key), b(node2.quizPort(), key);
    a.send(body::join(tokens[0]));
    RedisAddress address;
    RedisConnection r;
    ASSERT_TRUE(RedisAddress::parse(redis.url(), address, error) && r.connect(address, 1000, error)) << error;
    bool listed = false;
    for (int i = 0; i < 500 && !listed; ++i) {
        const RedisReply keys = r.command({"KEYS", "vd:wait:*"});
        listed = keys.size() == 1 && r.command({"LLEN", keys.element(0)}).integer() == 1;
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(listed) << "the first player is not listed";
    b.send(body::join(tokens[1]));
    rapidjson::Document joinB = b.waitFor("join");
    rapidjson::Document joinA = a.waitFor("join_B");
    ASSERT_TRUE(joinA.IsObject() && joinB.IsObject());
    EXPECT_EQ(str(joinA, "useridA"), tokens[0]);
    EXPECT_EQ(str(joinB, "useridB"), tokens[1]);
    // The operator sees the pair across nodes: a seat in node 1's room, a relay on node 2.
    auto metric = [](const ServerProcess& node, const std::string& name) {
        httplib::Client page("127.0.0.1", node.metricsPort());
        auto reply = page.Get("/metrics");
        if (!reply) return std::string("no page");
        const size_t at = reply->body.find("\n" + name + " ");
        return at == std::string::npos ? std::string("missing")
                                       : reply->body.substr(at + name.size() + 2,
                                                            reply->body.find('\n', at + 1) - at - name.size() - 2);
    };
    EXPECT_EQ(metric(node1, "verseduel_match_seats_total"), "1");
    EXPECT_EQ(metric(node2, "verseduel_match_relays"), "1");
    EXPECT_EQ(metric(node1, "verseduel_match_relays"), "0");
    for (MatchTestClient* c : {&a, &b}) {
        c->send(body::exit());
        EXPECT_TRUE(isType(c->waitFor("end"), "end"));
    }
    EXPECT_TRUE(node1.terminate());
    EXPECT_TRUE(node2.terminate());
    EXPECT_TRUE(backend.terminate());
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
