// Message throughput of the match server against a plain epoll echo server, both driven by
// the same client swarm sending the same enciphered expression stream:
// - PlainEcho: the baseline, written here; each loop reads and writes back the same bytes,
//   nothing else (no cipher, no cutting, no framing).
// - MatchRelay: the match server deciphers, cuts, parses and relays each expression to the
//   other player of the room, framed.
// Goals: relay at 4 loops >= 0.5x the echo at 4 loops; relay at 4 loops >= 3x relay at 1.
// MatchCrowd holds 10,000 connections in 5,000 rooms, checks that every message arrives and
// reports the memory per connection. The ratios are printed after the run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/wire/DES.h"
#include "net/wire/MatchFrame.h"
#include "net/wire/MatchFrameReader.h"
#include "server/Accounts.h"
#include "bench/MetricsScraper.h"
#include "server/Database.h"
#include "server/ServerConfig.h"
#include "server/ops/MetricsEndpoint.h"
#include "server/ops/ServerMetrics.h"
#include "server/ServerLog.h"
#include "server/Statement.h"
#include "server/economy/EconomySchema.h"
#include "server/match/MatchServer.h"

namespace {

constexpr int kBatch = 64;           // messages each connection sends per iteration
constexpr int kDriverThreads = 4;    // client threads, the same for every server
constexpr int kSourceAddresses = 8;  // 127.0.0.1 .. 127.0.0.8, so ports do not run short
const char* const kKey = "Bm83Qz5w";

long rssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Both ends of every connection live in this process: 10,000 connections need 20,000
// descriptors and more. Raising the hard limit works as root; otherwise the soft one goes
// up to the hard one.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    rlimit wanted{65536, 65536};
    if (limit.rlim_max < wanted.rlim_max && setrlimit(RLIMIT_NOFILE, &wanted) == 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

int listenLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4096) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// The baseline: epoll loops that write back what they read. The first loop accepts and
// deals connections round-robin, as the match server does.
class PlainEchoServer {
public:
    explicit PlainEchoServer(int loops) {
        m_listen = listenLoopback(m_port);
        for (int i = 0; i < loops; ++i) m_epolls.push_back(epoll_create1(EPOLL_CLOEXEC));
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        epoll_ctl(m_epolls[0], EPOLL_CTL_ADD, m_listen, &ev);
        m_running = true;
        for (int i = 0; i < loops; ++i) m_threads.emplace_back([this, i] { run(i); });
    }
    ~PlainEchoServer() {
        m_running = false;
        for (auto& t : m_threads) t.join();
        for (auto& c : m_conns) close(c->fd);
        for (int e : m_epolls) close(e);
        close(m_listen);
    }
    int port() const { return m_port; }

private:
    struct Conn {
        int fd = -1;
        int epoll = -1;
        std::string pending;  // bytes the socket would not take yet
    };

    void run(int index) {
        std::vector<epoll_event> events(256);
        std::vector<char> buf(64 * 1024);
        size_t next = 0;
        while (m_running) {
            const int n = epoll_wait(m_epolls[static_cast<size_t>(index)], events.data(), 256, 50);
            for (int i = 0; i < n; ++i) {
                auto* c = static_cast<Conn*>(events[i].data.ptr);
                if (!c) {
                    for (;;) {
                        int fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (fd < 0) break;
                        int one = 1;
                        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        auto owned = std::make_unique<Conn>();
                        owned->fd = fd;
                        owned->epoll = m_epolls[next++ % m_epolls.size()];
                        epoll_event ev{};
                        ev.events = EPOLLIN;
                        ev.data.ptr = owned.get();
                        m_conns.push_back(std::move(owned));
                        epoll_ctl(m_conns.back()->epoll, EPOLL_CTL_ADD, fd, &ev);
                    }
                    continue;
                }
                if (!c->pending.empty()) {
                    writeOut(*c, nullptr, 0);
                    continue;
                }
                const ssize_t got = recv(c->fd, buf.data(), buf.size(), 0);
                if (got > 0) writeOut(*c, buf.data(), static_cast<size_t>(got));
            }
        }
    }

    // Writes back; what does not fit waits, and reading stops until it is out.
    static void writeOut(Conn& c, const char* data, size_t size) {
        if (data) c.pending.append(data, size);
        const ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
        if (n > 0) c.pending.erase(0, static_cast<size_t>(n));
        epoll_event ev{};
        ev.events = c.pending.empty() ? EPOLLIN : EPOLLOUT;
        ev.data.ptr = &c;
        epoll_ctl(c.epoll, EPOLL_CTL_MOD, c.fd, &ev);
    }

    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_epolls;
    std::vector<std::unique_ptr<Conn>> m_conns;  // grown by the first loop only, read after join
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_running{false};
};

// The clients: connections from several loopback addresses, driven by a few threads with
// their own epoll. A round sends the same bytes on every connection and waits until each
// has received what it expects: frames (the relay) or the bytes it sent (the echo).
class Swarm {
public:
    enum class Expect { Frames, Echo };

    bool connectAll(int port, int count) {
        for (int i = 0; i < count; ++i) {
            auto c = std::make_unique<Client>();
            c->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sockaddr_in src{};
            src.sin_family = AF_INET;
            src.sin_addr.s_addr = htonl(0x7F000001u + static_cast<uint32_t>(i % kSourceAddresses));
            sockaddr_in dst{};
            dst.sin_family = AF_INET;
            dst.sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
            if (bind(c->fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
                ::connect(c->fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
                close(c->fd);
                return false;
            }
            fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL) | O_NONBLOCK);
            m_clients.push_back(std::move(c));
        }
        return true;
    }
    ~Swarm() {
        for (auto& c : m_clients) close(c->fd);
    }
    size_t size() const { return m_clients.size(); }

    /// Sends `bytes[i % bytes.size()]` on client i and waits for `frames` frames (or the echo);
    /// false when a connection closed or nothing came for 20 s. Frame bodies go to `seen` when
    /// given.
    bool round(const std::vector<std::string>& bytes, Expect expect, int frames,
               std::vector<std::string>* seen = nullptr) {
        std::atomic<bool> ok{true};
        std::vector<std::thread> threads;
        const size_t per = (m_clients.size() + kDriverThreads - 1) / kDriverThreads;
        for (size_t t = 0; t * per < m_clients.size(); ++t) {
            threads.emplace_back([&, t] {
                const size_t from = t * per;
                const size_t to = std::min(m_clients.size(), from + per);
                if (!drive(from, to, bytes, expect, frames, seen)) ok = false;
            });
        }
        for (auto& th : threads) th.join();
        return ok;
    }

private:
    struct Client {
        int fd = -1;
        MatchFrameReader reader;
        size_t sent = 0;
        const std::string* out = nullptr;
        size_t want = 0;  // frames or bytes still to come
    };

    bool drive(size_t from, size_t to, const std::vector<std::string>& bytes, Expect expect,
               int frames, std::vector<std::string>* seen) {
        const int ep = epoll_create1(EPOLL_CLOEXEC);
        size_t busy = 0;
        for (size_t i = from; i < to; ++i) {
            Client& c = *m_clients[i];
            c.out = &bytes[i % bytes.size()];
            c.sent = 0;
            c.want = expect == Expect::Echo ? c.out->size() : static_cast<size_t>(frames);
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLOUT;
            ev.data.u64 = i;
            epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
            if (c.want > 0 || !c.out->empty()) ++busy;
        }
        std::vector<epoll_event> events(256);
        std::vector<char> buf(64 * 1024);
        bool ok = true;
        while (busy > 0 && ok) {
            const int n = epoll_wait(ep, events.data(), 256, 20000);
            if (n <= 0) {
                ok = false;
                break;
            }
            for (int k = 0; k < n && ok; ++k) {
                const size_t i = events[k].data.u64;
                Client& c = *m_clients[i];
                const bool wasBusy = c.want > 0 || c.sent < c.out->size();
                if ((events[k].events & EPOLLOUT) && c.sent < c.out->size()) {
                    const ssize_t w =
                        ::send(c.fd, c.out->data() + c.sent, c.out->size() - c.sent, MSG_NOSIGNAL);
                    if (w > 0) c.sent += static_cast<size_t>(w);
                    if (c.sent == c.out->size()) {
                        epoll_event ev{};
                        ev.events = EPOLLIN;
                        ev.data.u64 = i;
                        epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                    }
                }
                if (events[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                    const ssize_t got = recv(c.fd, buf.data(), buf.size(), 0);
                    if (got == 0 || (got < 0 && errno != EAGAIN)) {
                        ok = false;
                        break;
                    }
                    if (got > 0) {
                        if (expect == Expect::Echo) {
                            c.want -= std::min(c.want, static_cast<size_t>(got));
                        } else {
                            c.reader.feed(buf.data(), static_cast<size_t>(got));
                            std::string_view body;
                            while (c.want > 0 &&
                                   c.reader.next(body) == MatchFrameReader::Result::Message) {
                                --c.want;
                                if (seen) (*seen)[i].assign(body);
                            }
                        }
                    }
                }
                if (wasBusy && c.want == 0 && c.sent == c.out->size()) --busy;
            }
        }
        close(ep);
        return ok;
    }

    std::vector<std::unique_ptr<Client>> m_clients;
};

// A match server over a throwaway database with `clients` players' join messages ready;
// the rooms are formed on a still clock (they stay in their countdown for the whole run).
struct MatchSetup {
    std::string dir;
    Database db;
    ServerConfig config;
    std::unique_ptr<MatchServer> server;
    std::vector<std::string> joins;
    bool started = false;

    MatchSetup(int loops, int clients) {
        ServerLog::setQuiet(true);
        raiseDescriptorLimit();
        char tmpl[] = "/tmp/vd-bench-match-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string error;
        db.open(dir + "/db.sqlite", error);
        // A throwaway file: no need to wait for the disk at every join.
        db.exec("PRAGMA synchronous=OFF");
        Accounts::migrate(db);
        EconomySchema::migrate(db);
        config.quizPort = 0;
        config.flyPort = 0;
        config.desKey = kKey;
        MatchSettings settings;
        settings.loops = loops;
        settings.maxConnections = static_cast<size_t>(clients) + 16;
        settings.maxPerAddress = settings.maxConnections;
        settings.handshakeMs = 3600 * 1000;
        server = std::make_unique<MatchServer>(config, db, settings);
        server->setClock([] { return int64_t{1000}; });
        joins = makeJoins(clients);
        started = server->start(error);
    }
    ~MatchSetup() {
        server->stop();
        db.close();
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Everyone joins at once; each hears "join" or "join_B" when paired.
    bool pair(Swarm& swarm) {
        if (!started || !swarm.connectAll(server->quizPort(), static_cast<int>(joins.size())))
            return false;
        if (!swarm.round(joins, Swarm::Expect::Frames, 1)) return false;
        return roomsFormed();
    }
    // The counters are published at the end of a loop turn.
    bool roomsFormed() {
        const uint64_t rooms = joins.size() / 2;
        for (int i = 0; i < 2000 && server->stats().roomsFormed != rooms; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return server->stats().roomsFormed == rooms;
    }

    std::vector<std::string> makeJoins(int clients) {
        DES des(kKey);
        std::vector<std::string> out;
        Database::Tx tx(db);
        for (int i = 0; i < clients; ++i) {
            bool created = false;
            const int64_t id =
                Accounts::findOrCreate(db, "bench-" + std::to_string(i), "visitor", 0, created);
            Accounts::addMoney(db, id, 100000);
            Statement st(db, "SELECT token FROM players WHERE id = ?");
            st.bind(1, id);
            const std::string token = st.step() ? st.columnText(0) : "";
            out.push_back(MatchFrame::encipherClientMessage(
                "{type:'join_request','oflag':'0','headimgurl':'','props':[],'skill':'0-0-0-0','"
                "nickname':'b',"
                "'userid':'" +
                    token + "','lv':'1','dan':'1','star':'0','money':'0','exp':'0','sex':'1'}",
                des));
        }
        tx.commit();
        return out;
    }
};

// A swarm in a child process, for crowds whose two ends do not fit one descriptor table.
// The parent asks for a round through a pipe and reads one status byte back.
class ForkedSwarm {
public:
    // `batch` is what every client sends per round; each expects `frames` frames, the last
    // one holding `lastMarker`.
    bool start(int port, const std::vector<std::string>& joins, const std::string& batch,
               int frames, const std::string& lastMarker) {
        int toChild[2], toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0) return false;
        m_child = fork();
        if (m_child == 0) {
            close(toChild[1]);
            close(toParent[0]);
            _exit(serve(toChild[0], toParent[1], port, joins, batch, frames, lastMarker));
        }
        close(toChild[0]);
        close(toParent[1]);
        m_cmd = toChild[1];
        m_status = toParent[0];
        return status();
    }
    bool round() { return write(m_cmd, "r", 1) == 1 && status(); }
    ~ForkedSwarm() {
        if (m_child <= 0) return;
        if (write(m_cmd, "q", 1) != 1) kill(m_child, SIGKILL);
        waitpid(m_child, nullptr, 0);
        close(m_cmd);
        close(m_status);
    }

private:
    bool status() {
        char c = 0;
        return read(m_status, &c, 1) == 1 && c == '1';
    }
    static int serve(int cmd, int status, int port, const std::vector<std::string>& joins,
                     const std::string& batch, int frames, const std::string& lastMarker) {
        Swarm swarm;
        bool ok = swarm.connectAll(port, static_cast<int>(joins.size())) &&
                  swarm.round(joins, Swarm::Expect::Frames, 1);
        if (write(status, ok ? "1" : "0", 1) != 1) return 1;
        std::vector<std::string> seen(joins.size());
        char c = 0;
        while (read(cmd, &c, 1) == 1 && c == 'r') {
            ok = swarm.round({batch}, Swarm::Expect::Frames, frames, &seen);
            for (const std::string& last : seen)
                if (last.find(lastMarker) == std::string::npos) ok = false;
            if (write(status, ok ? "1" : "0", 1) != 1) return 1;
        }
        return 0;
    }

    pid_t m_child = -1;
    int m_cmd = -1, m_status = -1;
};

// The same bytes for every server: kBatch enciphered expressions.
const std::string& expressionBatch() {
    static const std::string batch = [] {
        DES des(kKey);
        const std::string one =
            MatchFrame::encipherClientMessage("{type:'waymsg','expression':'9'}", des);
        std::string all;
        for (int i = 0; i < kBatch; ++i) all += one;
        return all;
    }();
    return batch;
}

std::map<std::string, double> g_rates;  // messages per second, by benchmark

void finish(benchmark::State& state, size_t clients) {
    const double messages =
        static_cast<double>(state.iterations()) * static_cast<double>(clients) * kBatch;
    state.SetItemsProcessed(static_cast<int64_t>(messages));
    state.counters["connections"] = static_cast<double>(clients);
    state.counters["msgs_per_s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
}

void BM_PlainEcho(benchmark::State& state) {
    const int loops = static_cast<int>(state.range(0));
    const int clients = static_cast<int>(state.range(1));
    raiseDescriptorLimit();
    PlainEchoServer server(loops);
    Swarm swarm;
    if (!swarm.connectAll(server.port(), clients)) return state.SkipWithError("cannot connect");
    const std::vector<std::string> bytes{expressionBatch()};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!swarm.round(bytes, Swarm::Expect::Echo, 0))
            return state.SkipWithError("the echo stalled");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_rates["echo/" + std::to_string(loops)] =
        static_cast<double>(state.iterations()) * clients * kBatch / seconds;
    finish(state, swarm.size());
}

void BM_MatchRelay(benchmark::State& state) {
    const int loops = static_cast<int>(state.range(0));
    const int clients = static_cast<int>(state.range(1));
    MatchSetup setup(loops, clients);
    Swarm swarm;
    if (!setup.pair(swarm)) return state.SkipWithError("the rooms did not form");
    // How evenly the rooms spread: the busiest loop's share of the connections.
    uint64_t busiest = 0;
    for (uint64_t n : setup.server->stats().loopConnections) busiest = std::max(busiest, n);
    state.counters["busiest_loop_share"] = static_cast<double>(busiest) / clients;
    const std::vector<std::string> bytes{expressionBatch()};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!swarm.round(bytes, Swarm::Expect::Frames, kBatch))
            return state.SkipWithError("a relay stalled or a connection closed");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_rates["relay/" + std::to_string(loops)] =
        static_cast<double>(state.iterations()) * clients * kBatch / seconds;
    finish(state, swarm.size());
}

// 10,000 connections in 5,000 rooms: every expression sent arrives at the other player and
// the last one is the last sent. The clients run in a child process; the memory is the
// server process's growth from before the first connection to all rooms formed, per
// connection.
void BM_MatchCrowd(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    MatchSetup setup(4, clients);
    DES des(kKey);
    std::string batch;
    constexpr int kPerRound = 8;
    for (int k = 1; k <= kPerRound; ++k)
        batch += MatchFrame::encipherClientMessage(
            "{type:'waymsg','expression':'" + std::to_string(k) + "'}", des);
    const long before = rssKb();
    ForkedSwarm swarm;
    if (!setup.started ||
        !swarm.start(setup.server->quizPort(), setup.joins, batch, kPerRound, "\"8\"") ||
        !setup.roomsFormed())
        return state.SkipWithError("the rooms did not form");
    const long held = rssKb();
    for (auto _ : state)
        if (!swarm.round())
            return state.SkipWithError(
                "a message was lost, came out of order or a connection closed");
    const MatchServer::Stats s = setup.server->stats();
    // The joins were messages too.
    const uint64_t sent =
        static_cast<uint64_t>(state.iterations()) * static_cast<uint64_t>(clients) * kPerRound;
    if (s.messagesIn != sent + static_cast<uint64_t>(clients) || s.dropped != 0) {
        std::fprintf(stderr, "in %llu, expected %llu, dropped %llu\n",
                     static_cast<unsigned long long>(s.messagesIn),
                     static_cast<unsigned long long>(sent + static_cast<uint64_t>(clients)),
                     static_cast<unsigned long long>(s.dropped));
        return state.SkipWithError("the server lost messages or dropped a connection");
    }
    state.counters["connections"] = static_cast<double>(s.connections);
    state.counters["rooms"] = static_cast<double>(s.rooms);
    state.counters["kB_per_connection"] = static_cast<double>(held - before) / clients;
    state.counters["msgs_per_s"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

// The relay at 4 loops with the operator's page on: the match server's series registered, the
// page served and read every 100 ms. Goal: >= 0.95x the relay at 4 loops.
void BM_MatchRelayWatched(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    MatchSetup setup(4, clients);
    ServerMetrics metrics;
    metrics.watchMatch(*setup.server);
    MetricsEndpoint endpoint([&metrics] { return metrics.page(); });
    std::string error;
    if (!endpoint.start(0, error)) return state.SkipWithError(error.c_str());
    Swarm swarm;
    if (!setup.pair(swarm)) return state.SkipWithError("the rooms did not form");
    MetricsScraper scraper(endpoint.port());
    const std::vector<std::string> bytes{expressionBatch()};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!swarm.round(bytes, Swarm::Expect::Frames, kBatch))
            return state.SkipWithError("a relay stalled or a connection closed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_rates["relay-watched/4"] = static_cast<double>(state.iterations()) * clients * kBatch / seconds;
    state.counters["pages"] = scraper.pages();
    endpoint.stop();
    finish(state, swarm.size());
}

}  // namespace

BENCHMARK(BM_MatchRelayWatched)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainEcho)
    ->Args({4, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_MatchRelay)
    ->Args({4, 1000})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_MatchCrowd)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto rate = [](const char* key) {
        auto it = g_rates.find(key);
        return it == g_rates.end() ? 0.0 : it->second;
    };
    if (rate("echo/4") > 0 && rate("relay/4") > 0)
        std::printf("relay / plain echo at 4 loops: %.2fx (goal 0.5x)\n",
                    rate("relay/4") / rate("echo/4"));
    if (rate("relay/4") > 0 && rate("relay/1") > 0)
        std::printf("relay 4 loops / 1 loop: %.2fx (goal 3x)\n", rate("relay/4") / rate("relay/1"));
    if (rate("relay/4") > 0 && rate("relay-watched/4") > 0)
        std::printf("relay at 4 loops, metrics on / off: %.3fx (goal 0.95x)\n", rate("relay-watched/4") / rate("relay/4"));
    return 0;
}
