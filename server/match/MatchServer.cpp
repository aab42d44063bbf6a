#include "server/match/MatchServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "net/wire/ClientMessageReader.h"
#include "net/wire/DES.h"
#include "net/wire/MatchFrame.h"
#include "server/ServerConfig.h"
#include "server/ServerLog.h"
#include "server/match/ClientMessage.h"

namespace {

constexpr uint64_t kQuizListener = 0xFFFF0001u;
constexpr uint64_t kFlyListener = 0xFFFF0002u;
constexpr uint64_t kWakeEvent = 0xFFFF0003u;
constexpr size_t kReadChunk = 64 * 1024;

int64_t systemSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int listenOn(const std::string& host, int port, int& bound, std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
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
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1024) != 0) {
        error = "match: cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    bound = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

struct MatchServer::Connection {
    Connection(int id_, int fd_, MatchRoom::Kind kind_, const DES& des, size_t maxMessage)
        : id(id_), fd(fd_), kind(kind_), reader(des, maxMessage) {}
    int id;
    int fd;
    MatchRoom::Kind kind;
    ClientMessageReader reader;
    std::string out;
    size_t outSent = 0;
    bool closing = false;   // close once the output is written
    bool dead = false;      // close now, output or not
    bool writing = false;   // EPOLLOUT registered
    bool dirty = false;     // listed in m_touched
};

void MatchServer::touch(Connection& c) {
    if (c.dirty) return;
    c.dirty = true;
    m_touched.push_back(c.id);
}

MatchServer::MatchServer(const ServerConfig& config, Database& db)
    : MatchServer(config, db, MatchSettings::fromConfig(config)) {}

MatchServer::MatchServer(const ServerConfig& config, Database& db, const MatchSettings& settings)
    : m_config(config), m_db(db), m_settings(settings) {}

MatchServer::~MatchServer() { stop(); }

bool MatchServer::start(std::string& error) {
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
        close(m_quizFd);
        m_quizFd = -1;
        return false;
    }
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kQuizListener;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_quizFd, &ev);
    ev.data.u64 = kFlyListener;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_flyFd, &ev);
    ev.data.u64 = kWakeEvent;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);

    m_steadyAtStart = now();
    m_wallAtStart = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    m_lobby = std::make_unique<MatchLobby>(m_settings, m_db, static_cast<MatchLobbyIo&>(*this), std::random_device{}());
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void MatchServer::stop() {
    if (!m_running.exchange(false)) return;
    uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0) ServerLog::error("match: cannot wake the loop");
    if (m_thread.joinable()) m_thread.join();
    for (auto& [id, c] : m_conns) close(c->fd);
    m_conns.clear();
    m_lobby.reset();
    for (int* fd : {&m_quizFd, &m_flyFd, &m_wake, &m_epoll})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    m_statConnections = 0;
}

MatchServer::Stats MatchServer::stats() const {
    Stats s;
    s.connections = m_statConnections;
    s.accepted = m_statAccepted;
    s.rooms = m_statRooms;
    s.waiting = m_statWaiting;
    s.roomsFormed = m_statRoomsFormed;
    s.messagesIn = m_statIn;
    s.messagesOut = m_statOut;
    s.dropped = m_statDropped;
    s.timersRun = m_statTimers;
    return s;
}

int64_t MatchServer::now() const { return m_clock ? m_clock() : systemSteadyMs(); }

void MatchServer::wake() {
    uint64_t one = 1;
    if (m_wake >= 0 && write(m_wake, &one, sizeof one) < 0) ServerLog::error("match: cannot wake the loop");
}

int64_t MatchServer::wallMillis(int64_t steady) const { return m_wallAtStart + (steady - m_steadyAtStart); }

void MatchServer::run() {
    std::vector<epoll_event> events(256);
    std::vector<int> finished;
    while (m_running) {
        const int64_t nowMs = now();
        const int64_t timeout = std::clamp<int64_t>(m_lobby->wakeAt() - nowMs, 0, 1000);
        const int n = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), static_cast<int>(timeout));
        if (n < 0 && errno != EINTR) {
            ServerLog::error(std::string("match: epoll_wait: ") + std::strerror(errno));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag == kWakeEvent) {
                uint64_t count = 0;
                if (read(m_wake, &count, sizeof count) < 0) count = 0;
                continue;
            }
            if (tag == kQuizListener) {
                acceptAll(m_quizFd, MatchRoom::Kind::Quiz);
                continue;
            }
            if (tag == kFlyListener) {
                acceptAll(m_flyFd, MatchRoom::Kind::Fly);
                continue;
            }
            auto it = m_conns.find(static_cast<int>(tag));
            if (it == m_conns.end()) continue;
            Connection& c = *it->second;
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(c);
            if ((events[i].events & EPOLLOUT) && !c.dead) flush(c);
        }
        m_lobby->tick(now());

        // Writes are gathered per loop turn: one send per connection however many bodies.
        finished.clear();
        std::vector<int> touched;
        touched.swap(m_touched);
        for (int id : touched) {
            auto it = m_conns.find(id);
            if (it == m_conns.end()) continue;
            Connection& c = *it->second;
            c.dirty = false;
            if (!c.dead && c.outSent < c.out.size()) flush(c);
            if (c.dead || (c.closing && c.outSent == c.out.size())) finished.push_back(id);
        }
        for (int id : finished) closeNow(id);
        m_statRooms = m_lobby->roomCount();
        m_statRoomsFormed = m_lobby->roomsFormed();
        m_statWaiting = m_lobby->waitingCount();
        m_statTimers = m_lobby->timersRun();
    }
}

void MatchServer::acceptAll(int listenFd, MatchRoom::Kind kind) {
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                ServerLog::error(std::string("match: accept: ") + std::strerror(errno));
            return;
        }
        if (m_conns.size() >= m_settings.maxConnections) {
            ServerLog::error("match: too many connections; one refused");
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int id = m_nextConnId++;
        auto c = std::make_unique<Connection>(id, fd, kind, *m_des, m_settings.maxMessageBytes);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = static_cast<uint64_t>(id);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        m_conns.emplace(id, std::move(c));
        ++m_statAccepted;
        m_statConnections = m_conns.size();
    }
}

void MatchServer::readFrom(Connection& c) {
    if (c.dead) return;
    char buf[kReadChunk];
    const ssize_t got = recv(c.fd, buf, sizeof buf, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        c.dead = true;
        touch(c);
        m_lobby->onDisconnect(c.id);
        return;
    }
    if (got < 0) return;
    if (c.closing) return;  // after exit nothing more is taken
    std::vector<std::string> bodies;
    const bool bad = c.reader.feed(buf, static_cast<size_t>(got), bodies) == ClientMessageReader::Result::Error;
    const int64_t nowMs = now();
    for (const std::string& body : bodies) {
        if (c.dead || c.closing) break;
        ++m_statIn;
        if (m_echo) {
            send(c.id, body);
            continue;
        }
        ClientMessage msg;
        std::string error;
        if (!ClientMessage::parse(body, msg, error)) {
            ServerLog::info("match: connection " + std::to_string(c.id) + " sent an unreadable message (" + error +
                            ")");
            continue;
        }
        if (msg.type().empty()) {
            ServerLog::info("match: connection " + std::to_string(c.id) + " sent a message without type");
            continue;
        }
        m_lobby->onMessage(c.id, c.kind, msg, nowMs);
    }
    if (bad && !c.dead) drop(c.id, c.reader.error());
}

void MatchServer::send(int connId, const std::string& body) {
    auto it = m_conns.find(connId);
    if (it == m_conns.end() || it->second->dead) return;
    Connection& c = *it->second;
    // frame() writes a whole buffer; replies queue behind what is not sent yet.
    if (!MatchFrame::frame(body, m_scratch)) {
        ServerLog::error("match: a reply too long to frame was dropped");
        return;
    }
    c.out += m_scratch;
    ++m_statOut;
    touch(c);
    if (c.out.size() - c.outSent > m_settings.maxOutputBytes) drop(connId, "the client does not read its replies");
}

void MatchServer::flush(Connection& c) {
    while (c.outSent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
        if (n > 0) {
            c.outSent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        c.dead = true;
        touch(c);
        m_lobby->onDisconnect(c.id);
        return;
    }
    if (c.outSent == c.out.size()) {
        c.out.clear();
        c.outSent = 0;
    } else if (c.outSent > 64 * 1024) {
        c.out.erase(0, c.outSent);
        c.outSent = 0;
    }
    updateInterest(c);
    if (c.closing && c.outSent == c.out.size()) touch(c);
}

void MatchServer::updateInterest(Connection& c) {
    const bool want = c.outSent < c.out.size();
    if (want == c.writing) return;
    c.writing = want;
    epoll_event ev{};
    ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
    ev.data.u64 = static_cast<uint64_t>(c.id);
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
}

void MatchServer::closeAfterFlush(int connId) {
    auto it = m_conns.find(connId);
    if (it == m_conns.end()) return;
    it->second->closing = true;
    touch(*it->second);
}

void MatchServer::drop(int connId, const std::string& why) {
    auto it = m_conns.find(connId);
    if (it == m_conns.end() || it->second->dead) return;
    ServerLog::info("match: connection " + std::to_string(connId) + " dropped: " + why);
    it->second->dead = true;
    touch(*it->second);
    ++m_statDropped;
    m_lobby->onDisconnect(connId);
}

void MatchServer::closeNow(int connId) {
    auto it = m_conns.find(connId);
    if (it == m_conns.end()) return;
    m_lobby->onDisconnect(connId);
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second->fd, nullptr);
    close(it->second->fd);
    m_conns.erase(it);
    m_statConnections = m_conns.size();
}
