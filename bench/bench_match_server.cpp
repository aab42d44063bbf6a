// Message throughput of the match server: expressions relayed between the two players of
// each room, against the same event loop in echo mode (cipher and framing, no match) over
// the same number of connections. The goal is a relay rate of at least half the echo rate.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/wire/DES.h"
#include "net/wire/MatchFrame.h"
#include "net/wire/MatchFrameReader.h"
#include "server/Accounts.h"
#include "server/Database.h"
#include "server/ServerConfig.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "server/economy/EconomySchema.h"
#include "server/match/MatchServer.h"

namespace {

constexpr int kRooms = 50;
constexpr int kBatch = 64;  // messages each connection sends per iteration
const char* const kKey = "Bm83Qz5w";

struct Peer {
    int fd = -1;
    MatchFrameReader reader;

    bool connectTo(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    void sendAll(const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }
    // Reads until `count` bodies containing `marker` have arrived; false if the server closed.
    bool receive(int count, const char* marker) {
        char buf[65536];
        int seen = 0;
        for (;;) {
            std::string_view body;
            while (reader.next(body) == MatchFrameReader::Result::Message)
                if (body.find(marker) != std::string_view::npos && ++seen == count) return true;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            reader.feed(buf, static_cast<size_t>(n));
        }
    }
    ~Peer() {
        if (fd >= 0) close(fd);
    }
};

struct Setup {
    std::string dir;
    Database db;
    ServerConfig config;
    std::unique_ptr<MatchServer> server;
    std::vector<std::unique_ptr<Peer>> peers;
    std::string batch;

    explicit Setup(bool echo) {
        ServerLog::setQuiet(true);
        char tmpl[] = "/tmp/vd-bench-match-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string error;
        db.open(dir + "/db.sqlite", error);
        Accounts::migrate(db);
        EconomySchema::migrate(db);
        config.quizPort = 0;
        config.flyPort = 0;
        config.desKey = kKey;
        MatchSettings settings;
        server = std::make_unique<MatchServer>(config, db, settings);
        // A still clock: the rooms stay in their countdown for the whole run.
        server->setClock([] { return int64_t{1000}; });
        server->setEchoMode(echo);
        server->start(error);
        DES des(kKey);
        for (int i = 0; i < 2 * kRooms; ++i) {
            peers.push_back(std::make_unique<Peer>());
            peers.back()->connectTo(server->quizPort());
        }
        if (!echo) {
            for (int r = 0; r < kRooms; ++r) {
                for (int s = 0; s < 2; ++s) {
                    Peer& p = *peers[static_cast<size_t>(2 * r + s)];
                    p.sendAll(MatchFrame::encipherClientMessage(joinBody(newToken(2 * r + s)), des));
                    if (s == 0) waitWaiting(1);
                }
                peers[static_cast<size_t>(2 * r)]->receive(1, "join_B");
                peers[static_cast<size_t>(2 * r + 1)]->receive(1, "\"join\"");
            }
        }
        const std::string one = MatchFrame::encipherClientMessage("{type:'waymsg','expression':'9'}", des);
        for (int i = 0; i < kBatch; ++i) batch += one;
    }
    ~Setup() {
        peers.clear();
        server->stop();
        db.close();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string newToken(int i) {
        bool created = false;
        int64_t id = Accounts::findOrCreate(db, "bench-" + std::to_string(i), "visitor", 0, created);
        Accounts::addMoney(db, id, 100000);
        Statement st(db, "SELECT token FROM players WHERE id = ?");
        st.bind(1, id);
        return st.step() ? st.columnText(0) : "";
    }
    void waitWaiting(uint64_t n) {
        for (int i = 0; i < 5000 && server->stats().waiting != n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static std::string joinBody(const std::string& token) {
        return "{type:'join_request','oflag':'0','headimgurl':'','props':[],'skill':'0-0-0-0','nickname':'b',"
               "'userid':'" + token + "','lv':'1','dan':'1','star':'0','money':'0','exp':'0','sex':'1'}";
    }
};

void run(benchmark::State& state, bool echo) {
    Setup setup(echo);
    for (auto _ : state) {
        for (auto& p : setup.peers) p->sendAll(setup.batch);
        for (auto& p : setup.peers)
            if (!p->receive(kBatch, "waymsg")) {
                state.SkipWithError("the server closed a connection");
                return;
            }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(setup.peers.size()) * kBatch);
    state.counters["connections"] = static_cast<double>(setup.peers.size());
}

void BM_MatchRelay(benchmark::State& state) { run(state, false); }
void BM_EchoBaseline(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_EchoBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MatchRelay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
