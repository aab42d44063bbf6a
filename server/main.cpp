#include <csignal>
#include <cstdio>
#include <semaphore.h>

#include "server/BackendServer.h"
#include "server/ServerLog.h"

namespace {
sem_t s_stop;

void onSignal(int) { sem_post(&s_stop); }  // the one async-signal-safe way to wake main
}  // namespace

int main(int argc, char** argv) {
    ServerConfig config;
    std::string error;
    if (!parseServerArgs(argc, argv, config, error)) {
        ServerLog::error("verseduel-server: " + error);
        return 2;
    }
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
                    " quiz=" + std::to_string(config.quizPort) + " fly=" + std::to_string(config.flyPort));
    while (sem_wait(&s_stop) != 0) {
    }
    ServerLog::info("verseduel-server stopping");
    server.stop();
    return 0;
}
