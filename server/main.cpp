#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <semaphore.h>

#include "server/BackendServer.h"
#include "server/ServerLog.h"
#include "server/ops/ServerConfigCheck.h"

namespace {
sem_t s_stop;
volatile std::sig_atomic_t s_signal = 0;

void onSignal(int sig) {
    s_signal = sig;
    sem_post(&s_stop);  // the one async-signal-safe way to wake main
}

// Waits for a signal until `deadline`; true when one came.
bool signalBefore(const std::chrono::steady_clock::time_point& deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    const auto step = std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(200));
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long ns = ts.tv_nsec + std::chrono::duration_cast<std::chrono::nanoseconds>(step).count();
    ts.tv_sec += static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return sem_timedwait(&s_stop, &ts) == 0;
}

// SIGTERM: no new players, running matches end (bounded by the setting), then stop. A second
// signal cuts the wait short.
void drain(BackendServer& server, int seconds) {
    server.beginDrain();
    ServerLog::info("verseduel-server draining: running matches may take up to " + std::to_string(seconds) + " s");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!server.drainSettled() || server.runningMatches() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ServerLog::error("verseduel-server: drain time over; " + std::to_string(server.runningMatches()) +
                             " matches cut short");
            return;
        }
        if (signalBefore(deadline)) {
            ServerLog::info("verseduel-server: second signal; drain cut short");
            return;
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    ServerConfig config;
    std::string error;
    if (!parseServerArgs(argc, argv, config, error)) {
        ServerLog::error("verseduel-server: " + error);
        return 2;
    }
    ServerLog::setFormat(config.logFormat == "json" ? ServerLog::Format::Json : ServerLog::Format::Text);
    const std::vector<std::string> problems = ServerConfigCheck::problems(config);
    for (const std::string& problem : problems) ServerLog::error("verseduel-server: " + problem);
    if (!problems.empty()) return 2;

    sem_init(&s_stop, 0, 0);
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    BackendServer server(config);
    if (!server.start(error)) {
        ServerLog::error("verseduel-server: " + error);
        return 1;
    }
    ServerLog::info("verseduel-server ready http=" + std::to_string(server.httpPort()) +
                    " quiz=" + std::to_string(server.quizPort()) + " fly=" + std::to_string(server.flyPort()) +
                    (server.metricsPort() ? " metrics=" + std::to_string(server.metricsPort()) : std::string()));
    while (sem_wait(&s_stop) != 0) {
    }
    if (s_signal == SIGTERM) drain(server, config.drainSeconds);
    ServerLog::info("verseduel-server stopping");
    server.stop();
    return 0;
}
