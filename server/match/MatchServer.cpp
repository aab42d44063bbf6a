/*
 * Opens one listening socket for quiz and one for fly-flower and spreads the accepted connections
 * over a group of loops. Starting builds the shared objects first, then the loops, then the
 * optional Redis link, and only then hands over the listeners and starts the loop threads;
 * stopping takes this down in a fixed order. The first loop watches both listeners and gets new
 * connections accepted through a callback into this class. Draining is a flag shared with the
 * loops, and the statistics are sums over their counters.
 */
#include "server/match/MatchServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "net/wire/DES.h"
#include "server/ServerConfig.h"
#include "server/ServerLog.h"
#include "server/match/MatchDirectory.h"
#include "server/match/MatchNodeLink.h"
#include "server/match/MatchPeerCount.h"

namespace {

// Counts from an arbitrary origin, so only differences between two readings mean anything; unlike
// wall time it never jumps back.
int64_t systemSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns a non-blocking listening descriptor and sets bound to its port, or returns -1 with error
// filled and nothing left open.
int listenOn(const std::string& host, int port, int& bound, std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton takes numeric IPv4 only, so a name such as "localhost" is refused here.
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        error = "match: bad listen address " + host;
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("match: socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4096) != 0) {
        // The text is built before close, which could overwrite errno.
        error = "match: cannot listen on " + host + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        close(fd);
        return -1;
    }
    // With port 0 the kernel picks a free one, so the real number has to be read back.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    bound = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

MatchServer::MatchServer(const ServerConfig& config, Database& db)
    : MatchServer(config, db, MatchSettings::fromConfig(config)) {}

MatchServer::MatchServer(const ServerConfig& config, Database& db, const MatchSettings& settings)
    : m_config(config), m_db(db), m_settings(settings) {}

MatchServer::~MatchServer() { stop(); }

bool MatchServer::start(std::string& error) {
    // A repeated call on a running server changes nothing and reports success.
    if (m_running) return true;
    if (m_config.desKey.empty()) {
        error = "match: no cipher key (setting DES_KEY)";
        return false;
    }
    m_des = std::make_unique<DES>(m_config.desKey);
    m_quizFd = listenOn(m_config.host, m_config.quizPort, m_quizPort, error);
    if (m_quizFd < 0) return false;
    m_flyFd = listenOn(m_config.host, m_config.flyPort, m_flyPort, error);
    if (m_flyFd < 0) {
        // Closed by hand, because stop() returns at once while m_running is still false.
        close(m_quizFd);
        m_quizFd = -1;
        return false;
    }
    // hardware_concurrency may return 0 when the count is unknown; max keeps at least one loop,
    // which the listeners below need.
    const int loops = m_settings.loops > 0
                          ? m_settings.loops
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    m_directory = std::make_unique<MatchDirectory>(loops);
    m_peers = std::make_unique<MatchPeerCount>(m_settings.maxPerAddress);
    m_shared = MatchLoop::Shared{};
    m_shared.settings = &m_settings;
    m_shared.db = &m_db;
    m_shared.des = m_des.get();
    m_shared.directory = m_directory.get();
    m_shared.peers = m_peers.get();
    m_shared.open = &m_open;
    m_shared.clock = m_clock ? m_clock : std::function<int64_t()>(systemSteadyMs);
    // Steady and wall time are read together so that one can be derived from the other: with 5000
    // steady and 1000000 wall, the steady moment 7000 is wall 1002000.
    m_shared.steadyAtStart = m_shared.clock();
    m_shared.wallAtStart = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    m_shared.accept = [this](int fd, MatchRoom::Kind kind) { acceptAll(fd, kind); };
    m_shared.draining = &m_draining;
    std::random_device seeds;
    for (int i = 0; i < loops; ++i) {
        m_loops.push_back(std::make_unique<MatchLoop>(i, m_shared, seeds()));
        // The raw pointer stays valid while m_loops grows, since the vector moves the unique_ptrs
        // and not the loops.
        m_shared.loops.push_back(m_loops.back().get());
        if (!m_loops.back()->open(error)) {
            // Set only so that stop() does its work and releases the sockets and the loops made so
            // far.
            m_running = true;
            stop();
            return false;
        }
    }
    if (!m_config.redis.empty()) {
        MatchNodeLink::Options options;
        if (!RedisAddress::parse(m_config.redis, options.address, error)) {
            error = "match: --redis: " + error;
            m_running = true;
            stop();
            return false;
        }
        options.node = m_config.nodeName();
        options.heartbeatTtlMs = m_settings.nodeTtlMs;
        options.playerTtlMs = m_settings.longestRoomMs();
        // Created after the loops because it is given the complete list of them.
        m_link = std::make_unique<MatchNodeLink>(options, *m_directory, m_shared.loops);
        if (!m_link->start(error)) {
            m_running = true;
            stop();
            return false;
        }
        m_shared.link = m_link.get();
    }
    // Comes after the steps that can fail, so acceptAll never runs on a server whose start is then
    // given up.
    m_loops[0]->watchListener(m_quizFd, MatchRoom::Kind::Quiz);
    m_loops[0]->watchListener(m_flyFd, MatchRoom::Kind::Fly);
    m_running = true;
    for (auto& loop : m_loops) loop->start();
    return true;
}

void MatchServer::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!m_running) return;
    m_running = false;
    // The Redis thread goes first: from here on this node says nothing more to the others,
    // as if it had died, and its heartbeat runs out.
    if (m_link) m_link->stop();
    // All threads end before any loop closes its connections: a loop may still be handing
    // one to another.
    for (auto& loop : m_loops) loop->stop();
    // A separate pass, not merged with the one above: each loop must have stopped before the first
    // one closes anything.
    for (auto& loop : m_loops) loop->closeAll();
    m_loops.clear();
    m_shared.loops.clear();
    // Shared raw pointers are cleared before their target goes, and the link is destroyed after
    // the loops that could reach it.
    m_shared.link = nullptr;
    m_link.reset();
    // Closed last, when no loop watches them any more, since the kernel may give a freed
    // descriptor number to something else.
    for (int* fd : {&m_quizFd, &m_flyFd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

void MatchServer::wake() {
    for (auto& loop : m_loops) loop->wake();
}

void MatchServer::drain() {
    // exchange returns the old value, so of several callers exactly one logs and wakes the loops.
    if (m_draining.exchange(true)) return;
    ServerLog::info("match: draining: no new players, running matches play on");
    wake();
}

bool MatchServer::drainSettled() const {
    if (!m_draining) return false;
    // A single loop that has not yet set its own drainSeen holds the answer at false.
    for (const auto& loop : m_loops)
        if (!loop->counters().drainSeen.load(std::memory_order_acquire)) return false;
    return true;
}

// The counters are read one after another while the loops may be changing them, so the sums are
// close to each other in time but not a snapshot of one moment.
MatchServer::Stats MatchServer::stats() const {
    Stats s;
    s.accepted = m_statAccepted;
    s.refused = m_statRefused;
    for (const auto& loop : m_loops) {
        const MatchLoop::Counters& c = loop->counters();
        s.connections += c.connections;
        s.loopConnections.push_back(c.connections);
        s.rooms += c.rooms;
        s.waiting += c.waiting;
        s.roomsFormed += c.roomsFormed;
        s.messagesIn += c.in;
        s.messagesOut += c.out;
        s.dropped += c.dropped;
        s.timersRun += c.timers;
        for (size_t g = 0; g < 2; ++g) {
            const MatchLoop::Counters::Game& game = c.games[g];
            s.gameConnections[g] += game.connections.load(std::memory_order_relaxed);
            s.gameRooms[g] += game.rooms.load(std::memory_order_relaxed);
            s.gameWaiting[g] += game.waiting.load(std::memory_order_relaxed);
            s.matchesStarted[g] += game.started.load(std::memory_order_relaxed);
            s.matchesFinished[g] += game.finished.load(std::memory_order_relaxed);
            s.botMatches[g] += game.bots.load(std::memory_order_relaxed);
        }
        s.rejoins += c.rejoins.load(std::memory_order_relaxed);
        s.runningMatches += c.running.load(std::memory_order_relaxed);
        s.seatsOpened += c.seats.load(std::memory_order_relaxed);
        s.relays += c.relays.load(std::memory_order_relaxed);
    }
    return s;
}

// Takes waiting connections until accept4 has no more to give; the listener is non-blocking, so
// that last call returns instead of hanging. A refused connection is closed and the loop goes on
// to the next.
void MatchServer::acceptAll(int listenFd, MatchRoom::Kind kind) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An empty queue is the normal way out, and an interrupted call is no failure either,
            // so neither is logged.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                ServerLog::error(std::string("match: accept: ") + std::strerror(errno));
            return;
        }
        const uint32_t address = peer.sin_addr.s_addr;
        // Tested before the per-address limit, so a connection refused here never reaches
        // m_peers->take and has nothing there to give back.
        if (m_open >= m_settings.maxConnections) {
            ServerLog::error("match: too many connections; one refused");
            ++m_statRefused;
            close(fd);
            continue;
        }
        if (!m_peers->take(address)) {
            ServerLog::info("match: too many connections from one address; one refused");
            ++m_statRefused;
            close(fd);
            continue;
        }
        int one = 1;
        // Turns off Nagle's algorithm, which could hold back small messages to combine them.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++m_open;
        ++m_statAccepted;
        auto c = std::make_unique<MatchConnection>(m_nextConnId++, fd, kind, address, *m_des,
                                                   m_settings.maxMessageBytes, m_shared.clock());
        // Ownership passes to the chosen loop, so c is empty after this and must not be used.
        m_loops[m_nextLoop]->adopt(std::move(c));
        // Deals connections out in turn: with three loops they go to 0, 1, 2, then 0 again,
        // whatever their game.
        m_nextLoop = (m_nextLoop + 1) % m_loops.size();
    }
}
