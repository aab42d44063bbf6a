/*
 * Runs the server process from its arguments to its exit code. Help and question sampling finish
 * early without opening a listener; otherwise the settings are checked, the signal handlers
 * installed and the server started. The main thread then sleeps on a semaphore that the signal
 * handler posts. SIGTERM leads through drain, which polls the server until its matches are over,
 * while SIGINT goes straight to the stop. The semaphore and the last signal number are the only
 * state shared with the handler.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <semaphore.h>

#include <iostream>

#include "server/BackendServer.h"
#include "server/QuestionSampler.h"
#include "server/ServerLog.h"
#include "server/ops/ServerConfigCheck.h"

namespace {
// Counts signals not yet consumed: main takes the first one, and drain takes the next as the order
// to hurry.
sem_t s_stop;
// This is the type the language lets a signal handler write. It holds the latest signal.
volatile std::sig_atomic_t s_signal = 0;

// The number is stored before the post, so that main finds it set when it wakes.
void onSignal(int sig) {
    s_signal = sig;
    sem_post(&s_stop);  // the one async-signal-safe way to wake main
}

// Waits for a signal until `deadline`; true when one came.
bool signalBefore(const std::chrono::steady_clock::time_point& deadline) {
    // One call waits at most 200 ms even if the deadline is far off, because drain has to look at
    // the server again between waits.
    const auto left = deadline - std::chrono::steady_clock::now();
    const auto step = std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(200));
    timespec ts{};
    // sem_timedwait expects an absolute time on the realtime clock, whereas the deadline is on the
    // steady clock, so only the short step is converted.
    clock_gettime(CLOCK_REALTIME, &ts);
    // tv_nsec must stay below one second or the wait fails at once. For example, 900,000,000 plus
    // a step of 200,000,000 is carried over as one second and 100,000,000 ns.
    const long long ns = ts.tv_nsec + std::chrono::duration_cast<std::chrono::nanoseconds>(step).count();
    ts.tv_sec += static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    // A timeout and an interrupted wait both give false. If a signal interrupted it, its post
    // stays in the semaphore and the next call picks it up.
    return sem_timedwait(&s_stop, &ts) == 0;
}

// SIGTERM: no new players, running matches end (bounded by the setting), then stop. A second
// signal cuts the wait short.
void drain(BackendServer& server, int seconds) {
    // New players are turned away first; otherwise the counts polled below might never reach zero.
    server.beginDrain();
    ServerLog::info("verseduel-server draining: running matches may take up to " + std::to_string(seconds) + " s");
    // The steady clock keeps the limit right even if the system time is changed during the drain.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The players of a finished match read its result before they leave; stopping under them
    // would show them a lost connection instead.
    while (!server.drainSettled() || server.runningMatches() > 0 || server.matchConnections() > 0) {
        // The limit is tested only while something is still open, so a server without matches
        // leaves the loop without waiting for it.
        if (std::chrono::steady_clock::now() >= deadline) {
            // Only matches that are really cut off are logged as an error; players lingering after
            // their result are normal and logged as information.
            if (server.runningMatches() > 0)
                ServerLog::error("verseduel-server: drain time over; " + std::to_string(server.runningMatches()) +
                                 " matches cut short");
            else
                ServerLog::info("verseduel-server: drain time over; " + std::to_string(server.matchConnections()) +
                                " players who had finished their match are let go");
            return;
        }
        // Any signal handled by onSignal ends the wait here, SIGINT as well as another SIGTERM.
        if (signalBefore(deadline)) {
            ServerLog::info("verseduel-server: second signal; drain cut short");
            return;
        }
    }
}

// Looks through all arguments before they are parsed, so help is shown even when another option is
// wrong. argv[0] is the program name and is skipped.
bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

void printHelp() {
    // The numbers and paths in the text come from a default ServerConfig, so a changed default
    // shows up here by itself.
    const ServerConfig d;  // the defaults
    // The values after the text fill its placeholders strictly in order. A new option with a
    // default needs its placeholder and its argument at the same position, with a matching type:
    // %g for the bot wait, %s with c_str() for texts, %d for the others.
    std::printf(
        "verseduel-server: the reference servers of Verse Duel in one process: the HTTP backend\n"
        "(accounts, questions, items, tasks, rankings; SQLite or PostgreSQL), the quiz and\n"
        "fly-flower match servers (TCP) with a bot for a player left alone, and optionally a\n"
        "development WeChat sign-in. The first start builds the question bank from the poetry texts.\n"
        "It prints \"verseduel-server ready ...\" once it listens. SIGTERM drains it (no new players,\n"
        "running matches end), SIGINT stops it at once. Bad settings: one line each, exit code 2.\n"
        "\n"
        "usage: verseduel-server [OPTIONS]\n"
        "  --host ADDRESS           where to listen (default: %s)\n"
        "  --http-port PORT         the backend (default: %d; 0 picks a free one)\n"
        "  --quiz-port PORT         quiz matches (default: SERVER_PORT_SC of the texts, else %d)\n"
        "  --fly-port PORT          fly-flower matches (default: SERVER_PORT_FHL of the texts, else %d)\n"
        "  --data-dir DIR           database and files (default: $VERSEDUEL_DATA_DIR, else %s)\n"
        "  --database URL           a file path or sqlite:PATH, or postgresql://USER@HOST:PORT/DB for\n"
        "                           PostgreSQL (default: $VERSEDUEL_DATABASE, else verseduel.sqlite\n"
        "                           in the data folder)\n"
        "  --res-dir DIR            the client's res/ folder: texts and settings (default:\n"
        "                           $VERSEDUEL_RES_DIR, else %s)\n"
        "  --poetry-dir DIR         the chinese-poetry package (default: $VERSEDUEL_POETRY_DIR,\n"
        "                           else %s)\n"
        "  --settings FILE.json     keys over res/settings.json (default: $VERSEDUEL_SETTINGS, else none)\n"
        "  --content-overrides FILE.json  keys over res/Content.json (default:\n"
        "                           $VERSEDUEL_CONTENT_OVERRIDES, else none)\n"
        "  --bot-wait SECONDS       how long a player waits for a human before the bot (default: %g)\n"
        "  --http-threads N         backend handler workers, 1 to 256 (default: %d)\n"
        "  --http-io-threads N      threads doing all HTTP socket I/O (default: %d)\n"
        "  --request-deadline-ms MS a request from its first byte to its whole body (default: %d)\n"
        "  --keep-alive-idle-ms MS  idle time between two requests on a connection (default: %d)\n"
        "  --write-timeout-ms MS    for a reply to leave (default: %d)\n"
        "  --max-connections N      open HTTP connections in all (default: %d)\n"
        "  --max-connections-per-peer N  open HTTP connections from one address (default: %d)\n"
        "  --rating-min-matches N   finished matches before a library rating counts (default: %d)\n"
        "  --daily-submissions N    library questions one player may submit a day (default: %d)\n"
        "  --daily-rewards N        question rewards one player may collect a day (default: %d)\n"
        "  --wechat-dev             serve the development WeChat sign-in (default: off)\n"
        "  --metrics-port PORT      the metrics page on 127.0.0.1 (default: off; 0 picks a free one)\n"
        "  --log-format text|json   one JSON object a line with json (default: %s)\n"
        "  --drain-seconds N        on SIGTERM, how long running matches may take to end (default: %d)\n"
        "  --match-loops N          match event loops, 0 for one per core (default: %d)\n"
        "  --match-handshake-ms MS  for a match connection to join or rejoin (default: %d)\n"
        "  --match-max-per-peer N   open match connections from one address (default: %d)\n"
        "  --role all|backend|match what this process serves: all (HTTP and match listeners),\n"
        "                           backend (HTTP only) or match (match listeners only, with\n"
        "                           --database for questions and results) (default: all)\n"
        "  --redis URL              redis://HOST:PORT or unix:PATH: match nodes pair, find rooms and\n"
        "                           pass messages through it (default: $VERSEDUEL_REDIS, else none:\n"
        "                           players pair within this process)\n"
        "  --node-id NAME           this match node's name in Redis (default: host name-pid)\n"
        "  --sample-questions N     import as a start would, then print N (1 to 10000) questions as\n"
        "                           a match deals them, one JSON object a line with answer and\n"
        "                           source, and exit\n"
        "  --dan D                  the dan 1 to 9 they are dealt to (default: 1)\n"
        "  -h, --help               this text\n"
        "Options take their value as the next argument or after '=' (--http-port=8080).\n"
        "\n"
        "example:\n"
        "  build/bin/verseduel-server --data-dir var/server --http-port 18080\n"
        "  build/bin/verseduel-server --data-dir var/server --sample-questions 20 --dan 1\n",
        d.host.c_str(), d.httpPort, d.quizPort, d.flyPort, d.dataDir.c_str(), d.resDir.c_str(),
        d.poetryDir.c_str(), d.botWaitSeconds, d.httpThreads, d.httpIoThreads, d.requestDeadlineMs,
        d.keepAliveIdleMs, d.writeTimeoutMs, d.maxConnections, d.maxConnectionsPerPeer, d.ratingMinMatches,
        d.dailySubmissions, d.dailyRewards, d.logFormat.c_str(), d.drainSeconds, d.matchLoops, d.matchHandshakeMs,
        d.matchMaxPerPeer);
}
}  // namespace

// Returns 0 after a normal stop, help or sampling, 1 when sampling or the start fails, and 2 for
// bad settings.
int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        printHelp();
        return 0;
    }
    ServerConfig config;
    std::string error;
    if (!parseServerArgs(argc, argv, config, error)) {
        ServerLog::error("verseduel-server: " + error);
        return 2;
    }
    // Sampling returns before the signal handlers and the server are set up. Information lines go
    // to stderr so that stdout carries nothing but the questions, which can then be piped to
    // another program.
    if (config.sampleQuestions > 0) {
        ServerLog::setInfoToStderr(true);
        if (QuestionSampler::run(config, std::cout, error)) return 0;
        ServerLog::error("verseduel-server: " + error);
        return 1;
    }

    // The format is set before the settings are checked, so that the problems found are already
    // logged in the chosen form.
    ServerLog::setFormat(config.logFormat == "json" ? ServerLog::Format::Json : ServerLog::Format::Text);
    const std::vector<std::string> problems = ServerConfigCheck::problems(config);
    // All problems are logged before the exit, so that an operator can correct them in one go.
    for (const std::string& problem : problems) ServerLog::error("verseduel-server: " + problem);
    if (!problems.empty()) return 2;

    // The semaphore has to exist before the handlers are installed, since a signal may arrive
    // right after sigaction and post to it. It starts at 0, so the first wait blocks.
    sem_init(&s_stop, 0, 0);
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Without this, writing to a connection that the other side has closed would kill the process;
    // now the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    // The handlers are already active here, so a signal during a long start is not lost: the wait
    // below returns at once and the server stops in the usual way.
    BackendServer server(config);
    if (!server.start(error)) {
        ServerLog::error("verseduel-server: " + error);
        return 1;
    }
    // Logged only after a successful start. The ports are asked from the server and not from the
    // settings, because a setting of 0 picks a free one. The metrics port appears only if there is
    // one, and the node name only for a process that serves matches through Redis.
    ServerLog::info("verseduel-server ready http=" + std::to_string(server.httpPort()) +
                    " quiz=" + std::to_string(server.quizPort()) + " fly=" + std::to_string(server.flyPort()) +
                    (server.metricsPort() ? " metrics=" + std::to_string(server.metricsPort()) : std::string()) +
                    (config.redis.empty() || !config.servesMatches() ? std::string() : " node=" + config.nodeName()));
    // The wait can also return with an error when a handler interrupts it, so it is repeated until
    // a post has really been taken.
    while (sem_wait(&s_stop) != 0) {
    }
    // Only SIGTERM grants running matches their time; after SIGINT the server stops directly.
    if (s_signal == SIGTERM) drain(server, config.drainSeconds);
    ServerLog::info("verseduel-server stopping");
    server.stop();
    return 0;
}
