// What the operator's metrics cost a purchase: the same purchase over HTTP against a server
// with the metrics off and one with them on (counted on every request, and the page read
// every 100 ms while the benchmark runs). Goal: on >= 0.95x off. The ratio is printed after
// the run. The relay's counterpart is BM_MatchRelayWatched in bench_match_server.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchBackend.h"
#include "bench/MetricsScraper.h"
#include "server/BackendServer.h"
#include "server/ServerLog.h"

namespace {

struct Server : BenchBackend {
    explicit Server(bool metrics)
        : BenchBackend([metrics](ServerConfig& config) { config.metricsPort = metrics ? 0 : -1; }) {}
};

Server& server(bool metrics) {
    static Server off(false), on(true);
    return metrics ? on : off;
}

std::mutex g_ratesMutex;
// Purchases per second by (pair, metrics on); the last call of a benchmark is the measured one.
std::map<std::pair<int64_t, bool>, double> g_rates;

void BM_PurchaseMetrics(benchmark::State& state) {
    const bool metrics = state.range(1) != 0;
    BackendServer& s = *server(metrics).server;
    std::unique_ptr<MetricsScraper> scraper;
    if (metrics && state.thread_index() == 0)
        scraper = std::make_unique<MetricsScraper>(s.metricsPort());
    httplib::Client client("127.0.0.1", s.httpPort());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const std::string device = "bench-metrics-" + std::to_string(state.thread_index());
    auto login = client.Post(
        "/login", "type=login&openid=" + device + "&nickname=bench&sex=1&headimgurl=&logTime1",
        "text/plain");
    const std::string lead = "\"useridshare\":\"";
    const size_t at = login ? login->body.find(lead) : std::string::npos;
    if (at == std::string::npos) return state.SkipWithError("login failed");
    const std::string token = login->body.substr(at + lead.size(), 32);
    if (!s.db().exec("UPDATE players SET money = 1000000000000 WHERE device_id = '" + device + "'"))
        return state.SkipWithError("cannot fund the buyer");
    const std::string body =
        "type=addProToUser&userid=" + token + "&propid=31&number=1&moneytype=2&logTime1";
    const std::string success = "{\"state\":\"success\"";
    {
        std::lock_guard<std::mutex> lock(g_ratesMutex);
        g_rates[{state.range(0), metrics}] = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto res = client.Post("/buy", body, "text/plain");
        if (!res || res->status != 200 || res->body.compare(0, success.size(), success) != 0)
            return state.SkipWithError("purchase failed");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations());
    std::lock_guard<std::mutex> lock(g_ratesMutex);
    g_rates[{state.range(0), metrics}] += static_cast<double>(state.iterations()) / seconds;
}

}  // namespace

// Off and on alternate (pair, then metrics off and on), so that a noisy moment of the shared
// machine hits both; the median of the pairs' ratios is printed.
BENCHMARK(BM_PurchaseMetrics)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int pair = 1; pair <= 6; ++pair) b->Args({pair, 0})->Args({pair, 1});
    })
    ->Threads(16)
    ->UseRealTime()
    ->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<double> ratios;
    for (int64_t pair = 1; pair <= 6; ++pair) {
        const double off = g_rates[{pair, false}], on = g_rates[{pair, true}];
        if (off > 0 && on > 0) ratios.push_back(on / off);
    }
    if (ratios.empty()) return 0;
    std::printf("purchase, metrics on / off by pair:");
    for (double r : ratios) std::printf(" %.3f", r);
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("\nmedian: %.3fx (goal 0.95x)\n", median);
    return 0;
}
