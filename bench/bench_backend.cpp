#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/BenchBackend.h"
#include "server/BackendServer.h"
#include "server/ServerLog.h"
#include "server/Statement.h"

namespace {

// One backend serves the whole run; the ranking benchmarks have one per table size.
struct Server : BenchBackend {
    Server() : BenchBackend([](ServerConfig& config) { config.maxConnectionsPerPeer = 4096; }) {}
};

Server& shared() {
    static Server s;
    return s;
}

void BM_HealthCheck(benchmark::State& state) {
    httplib::Client client("127.0.0.1", shared().server->httpPort());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto res = client.Get("/");
        if (!res || res->status != 200) state.SkipWithError("health check failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// A returning player's login: one account lookup and the whole reply. The profile is written
// only when the client sends different fields or a minute has passed since the stored
// last_login, so nearly every iteration here reads only.
void BM_Login(benchmark::State& state) {
    httplib::Client client("127.0.0.1", shared().server->httpPort());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const std::string body = "type=login&openid=bench-device-" + std::to_string(state.thread_index()) +
                             "&nickname=bench&sex=1&headimgurl=&logTime1";
    for (auto _ : state) {
        auto res = client.Post("/login", body, "text/plain");
        if (!res || res->status != 200) state.SkipWithError("login failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// A purchase: a database write committed (and synced) per request. Each thread's player buys
// one cheap book (31) again and again, with coins enough for any run.
void BM_Purchase(benchmark::State& state) {
    BackendServer& server = *shared().server;
    httplib::Client client("127.0.0.1", server.httpPort());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const std::string device = "bench-buyer-" + std::to_string(state.thread_index());
    auto login = client.Post("/login", "type=login&openid=" + device + "&nickname=bench&sex=1&headimgurl=&logTime1",
                             "text/plain");
    const std::string lead = "\"useridshare\":\"";
    const size_t at = login ? login->body.find(lead) : std::string::npos;
    if (at == std::string::npos) {
        state.SkipWithError("login failed");
        return;
    }
    const std::string token = login->body.substr(at + lead.size(), 32);
    if (!server.db().exec("UPDATE players SET money = 1000000000000 WHERE device_id = '" + device + "'")) {
        state.SkipWithError("cannot fund the buyer");
        return;
    }
    const std::string body = "type=addProToUser&userid=" + token + "&propid=31&number=1&moneytype=2&logTime1";
    const std::string success = "{\"state\":\"success\"";
    for (auto _ : state) {
        auto res = client.Post("/buy", body, "text/plain");
        if (!res || res->status != 200 || res->body.compare(0, success.size(), success) != 0)
            state.SkipWithError("purchase failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// The same login without HTTP: what the server itself spends per request.
void BM_LoginDispatch(benchmark::State& state) {
    BackendServer& server = *shared().server;
    const std::string body = "type=login&openid=bench-dispatch&nickname=bench&sex=1&headimgurl=&logTime1";
    for (auto _ : state) {
        RouterReply reply = server.router().dispatch("/login", body, server.nowMillis());
        if (reply.status != 200) state.SkipWithError("login failed");
        benchmark::DoNotOptimize(reply.body.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The transport alone, for scale: a bare server of the tests' HTTP library answering the
// login request with a stored login reply, so no work but the HTTP exchange of the same sizes.
void BM_LoginSizedEcho(benchmark::State& state) {
    BackendServer& backend = *shared().server;
    const std::string reply =
        backend.router()
            .dispatch("/login", "type=login&openid=bench-echo&nickname=bench&sex=1&headimgurl=&logTime1",
                      backend.nowMillis())
            .body;
    httplib::Server echo;
    echo.set_tcp_nodelay(true);
    echo.set_keep_alive_max_count(1000);
    echo.Post("/login", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(reply, "application/json; charset=utf-8");
    });
    const int port = echo.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { echo.listen_after_bind(); });
    // Already listening after the bind: the first connection waits in the backlog.
    {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        const std::string body = "type=login&openid=bench-device-0&nickname=bench&sex=1&headimgurl=&logTime1";
        for (auto _ : state) {
            auto res = client.Post("/login", body, "text/plain");
            if (!res || res->status != 200 || res->body.size() != reply.size()) state.SkipWithError("echo failed");
        }
    }
    echo.stop();
    serving.join();
    state.SetItemsProcessed(state.iterations());
}

double cpuMicros(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Where a request's time goes: the CPU column of the HTTP benchmarks is the client thread's
// alone, while their real time also holds the server's work. This reports both per request
// (server: the process's CPU less the client thread's), for the health check (0) and the
// login (1).
void BM_CpuPerRequest(benchmark::State& state) {
    httplib::Client client("127.0.0.1", shared().server->httpPort());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const bool login = state.range(0) == 1;
    const std::string body = "type=login&openid=bench-device-cpu&nickname=bench&sex=1&headimgurl=&logTime1";
    const double process = cpuMicros(CLOCK_PROCESS_CPUTIME_ID), own = cpuMicros(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        auto res = login ? client.Post("/login", body, "text/plain") : client.Get("/");
        if (!res || res->status != 200) state.SkipWithError("request failed");
    }
    const double clientMicros = cpuMicros(CLOCK_THREAD_CPUTIME_ID) - own;
    const double allMicros = cpuMicros(CLOCK_PROCESS_CPUTIME_ID) - process;
    const double n = static_cast<double>(state.iterations());
    state.counters["client_us"] = clientMicros / n;
    state.counters["server_us"] = (allMicros - clientMicros) / n;
}

// A ranking page and the asker's place, with `range(0)` players in the table. The asker is
// the newest player, behind everyone of its dan and stars: the place a count would cost most.
void BM_GetRank(benchmark::State& state) {
    static std::mutex lock;
    static std::map<int64_t, std::unique_ptr<Server>> servers;
    const int64_t players = state.range(0);
    std::unique_ptr<Server>& made = servers[players];
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!made) {
            made = std::make_unique<Server>();
            Database& db = made->server->db();
            Database::Tx tx(db);
            Statement ins(db, "INSERT INTO players(token, public_id, kind, device_id, dan, star, province, created_at, "
                              "last_login) VALUES(?1, ?2, 'visitor', ?1, ?3, ?4, ?5, 0, 0)");
            for (int64_t i = 0; i < players; ++i) {
                ins.reset();
                ins.bind(1, "rank-" + std::to_string(i)).bind(2, 100001 + i).bind(3, 1 + i % 3).bind(4, i % 2);
                ins.bind(5, i % 2 ? "江苏" : "浙江");
                if (!ins.run()) std::abort();
            }
            if (!tx.commit()) std::abort();
        }
    }
    BackendServer& server = *made->server;
    const std::string body = "type=getrank&userid=rank-" + std::to_string(players - 1) + "&page=1&logTime1";
    for (auto _ : state) {
        RouterReply reply = server.router().dispatch("/buy", body, server.nowMillis());
        if (reply.status != 200 || reply.state != "success") state.SkipWithError("getrank failed");
        benchmark::DoNotOptimize(reply.body.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The three comparisons, all in one run: a purchase against the health check at 16 clients;
// getrank at 40,000 players against 1,000; the health check and purchases at 1,000 clients
// against 10.
BENCHMARK(BM_HealthCheck)->Threads(16)->UseRealTime();
BENCHMARK(BM_Purchase)->Threads(16)->UseRealTime();
BENCHMARK(BM_GetRank)->Arg(1000)->Arg(40000)->UseRealTime();
BENCHMARK(BM_HealthCheck)->Threads(10)->UseRealTime();
BENCHMARK(BM_HealthCheck)->Threads(1000)->UseRealTime();
BENCHMARK(BM_Purchase)->Threads(10)->UseRealTime();
BENCHMARK(BM_Purchase)->Threads(1000)->UseRealTime();

BENCHMARK(BM_HealthCheck)->UseRealTime();
BENCHMARK(BM_Login)->UseRealTime();
BENCHMARK(BM_Purchase)->UseRealTime();
BENCHMARK(BM_LoginDispatch)->UseRealTime();
BENCHMARK(BM_LoginSizedEcho)->UseRealTime();
BENCHMARK(BM_CpuPerRequest)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_HealthCheck)->Threads(4)->UseRealTime();
BENCHMARK(BM_Login)->Threads(4)->UseRealTime();
BENCHMARK(BM_Purchase)->Threads(4)->UseRealTime();
BENCHMARK_MAIN();
