#include "server/match/MatchLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/wire/MatchFrame.h"
#include "server/ServerLog.h"
#include "server/match/MatchDirectory.h"
#include "server/match/MatchPeerCount.h"

namespace {

constexpr uint64_t kWakeEvent = 0xFFFF0000u;
constexpr uint64_t kListenerBase = 0xFFFF0001u;
constexpr size_t kReadChunk = 64 * 1024;
// Reads per connection and turn: a socket that keeps filling must not starve the others.
constexpr int kReadsPerTurn = 8;
// Moves of one joiner towards a waiting opponent that turned out gone.
constexpr int kMaxHops = 4;

bool isGreeting(MatchRoom::Kind kind, const std::string& type) {
    if (kind == MatchRoom::Kind::Quiz) return type == "join_request" || type == "endwifi";
    return type == "join_request_fly";
}

}  // namespace

MatchLoop::MatchLoop(int index, Shared& shared, uint32_t seed)
    : m_index(index), m_shared(shared), m_seed(seed), m_readBuf(kReadChunk) {}

MatchLoop::~MatchLoop() {
    stop();
    closeAll();
    for (int* fd : {&m_wake, &m_epoll})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

bool MatchLoop::open(std::string& error) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0) {
        error = std::string("match: cannot create an event loop: ") + std::strerror(errno);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeEvent;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    m_lobby = std::make_unique<MatchLobby>(*m_shared.settings, *m_shared.db,
                                           static_cast<MatchLobbyIo&>(*this), m_seed);
    return true;
}

void MatchLoop::watchListener(int fd, MatchRoom::Kind kind) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenerBase + m_listeners.size();
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    m_listeners.emplace_back(fd, kind);
}

void MatchLoop::start() {
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void MatchLoop::stop() {
    if (m_running.exchange(false)) wake();
    if (m_thread.joinable()) m_thread.join();
}

void MatchLoop::closeAll() {
    std::vector<std::unique_ptr<MatchConnection>> inbox;
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        inbox.swap(m_inbox);
    }
    for (auto& c : inbox) m_conns.emplace(c->id, std::move(c));
    for (auto& [id, c] : m_conns) {
        close(c->fd);
        m_shared.peers->release(c->peer);
        --*m_shared.open;
    }
    m_conns.clear();
    m_lobby.reset();
    m_counters.connections = 0;
    for (auto& g : m_counters.games) g.connections = 0;
}

void MatchLoop::wake() {
    uint64_t one = 1;
    if (m_wake >= 0 && write(m_wake, &one, sizeof one) < 0)
        ServerLog::error("match: cannot wake a loop");
}

void MatchLoop::adopt(std::unique_ptr<MatchConnection> c) {
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        m_inbox.push_back(std::move(c));
    }
    wake();
}

int64_t MatchLoop::wallMillis(int64_t steady) const {
    return m_shared.wallAtStart + (steady - m_shared.steadyAtStart);
}

MatchConnection* MatchLoop::find(int connId) {
    auto it = m_conns.find(connId);
    return it == m_conns.end() ? nullptr : it->second.get();
}

void MatchLoop::touch(MatchConnection& c) {
    if (c.dirty) return;
    c.dirty = true;
    m_touched.push_back(c.id);
}

void MatchLoop::run() {
    std::vector<epoll_event> events(256);
    while (m_running) {
        const int64_t nowMs = now();
        int64_t at = m_lobby->wakeAt();
        if (!m_checks.empty()) at = std::min(at, m_checks.top().first);
        const int64_t timeout = std::clamp<int64_t>(at - nowMs, 0, 1000);
        const int n = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(timeout));
        if (n < 0 && errno != EINTR) {
            ServerLog::error(std::string("match: epoll_wait: ") + std::strerror(errno));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag == kWakeEvent) {
                uint64_t count = 0;
                if (read(m_wake, &count, sizeof count) < 0) count = 0;
                takeInbox();
                continue;
            }
            if (tag >= kListenerBase) {
                const auto& [fd, kind] = m_listeners[static_cast<size_t>(tag - kListenerBase)];
                m_shared.accept(fd, kind);
                continue;
            }
            MatchConnection* c = find(static_cast<int>(tag));
            if (!c) continue;
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(*c);
            if ((events[i].events & EPOLLOUT) && !c->dead && c->moveTo < 0) flush(*c);
        }
        const int64_t after = now();
        m_lobby->tick(after);
        expireIdle(after);
        publishWaiting();
        std::vector<int> moving;
        moving.swap(m_moving);
        for (int id : moving) handOver(id);
        flushTouched();
        m_counters.rooms = m_lobby->roomCount();
        m_counters.roomsFormed = m_lobby->roomsFormed();
        m_counters.waiting = m_lobby->waitingCount();
        m_counters.timers = m_lobby->timersRun();
        publishTally();
    }
}

bool MatchLoop::draining() const {
    return m_shared.draining && m_shared.draining->load(std::memory_order_relaxed);
}

void MatchLoop::publishTally() {
    const MatchLobby::Tally& t = m_lobby->tally();
    constexpr auto relaxed = std::memory_order_relaxed;
    for (size_t g = 0; g < 2; ++g) {
        Counters::Game& out = m_counters.games[g];
        out.rooms.store(t.rooms[g], relaxed);
        out.waiting.store(m_lobby->waitingCount(g == 0 ? MatchRoom::Kind::Quiz : MatchRoom::Kind::Fly), relaxed);
        out.started.store(t.started[g], relaxed);
        out.finished.store(t.finished[g], relaxed);
        out.bots.store(t.bots[g], relaxed);
    }
    m_counters.rejoins.store(t.rejoins, relaxed);
    m_counters.running.store(t.running, relaxed);
    if (draining()) m_counters.drainSeen.store(true, std::memory_order_release);
}

void MatchLoop::countConnection(MatchRoom::Kind kind, bool added) {
    auto& n = m_counters.games[kind == MatchRoom::Kind::Quiz ? 0 : 1].connections;
    n.store(n.load(std::memory_order_relaxed) + (added ? 1 : -1), std::memory_order_relaxed);
}

void MatchLoop::takeInbox() {
    std::vector<std::unique_ptr<MatchConnection>> batch;
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        batch.swap(m_inbox);
    }
    const int64_t nowMs = now();
    for (auto& owned : batch) {
        MatchConnection& c = *owned;
        c.writing = c.outSent < c.out.size();
        epoll_event ev{};
        ev.events = EPOLLIN | (c.writing ? EPOLLOUT : 0u);
        ev.data.u64 = static_cast<uint64_t>(c.id);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &ev);
        countConnection(c.kind, true);
        m_conns.emplace(c.id, std::move(owned));
        m_checks.emplace(std::max(nowMs, c.lastHeld + m_shared.settings->handshakeMs), c.id);
        deliverCarried(c);
    }
    m_counters.connections = m_conns.size();
}

void MatchLoop::deliverCarried(MatchConnection& c) {
    std::vector<std::string> bodies;
    bodies.swap(c.carried);
    m_arrivalPending = c.reserved;
    c.reserved = false;
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (c.moveTo >= 0) {
            c.carried.push_back(std::move(bodies[i]));
            continue;
        }
        if (c.dead || c.closing) break;
        deliver(c, bodies[i]);
        if (m_arrivalPending) {
            m_arrivalPending = false;
            m_shared.directory->arrived(m_index, c.kind, m_lobby->waitingCount(c.kind));
            m_published[c.kind == MatchRoom::Kind::Quiz ? 0 : 1] = m_lobby->waitingCount(c.kind);
        }
    }
    if (m_arrivalPending) {
        m_arrivalPending = false;
        m_shared.directory->arrived(m_index, c.kind, m_lobby->waitingCount(c.kind));
    }
}

void MatchLoop::readFrom(MatchConnection& c) {
    if (c.dead || c.moveTo >= 0) return;
    const auto sink = [this, &c](std::string_view body) {
        if (c.moveTo >= 0) {
            c.carried.emplace_back(body);
            return;
        }
        if (!c.dead && !c.closing) deliver(c, body);
    };
    // Takes what the socket holds: another read only when the last one filled the buffer.
    for (int round = 0; round < kReadsPerTurn; ++round) {
        const ssize_t got = recv(c.fd, m_readBuf.data(), m_readBuf.size(), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            c.dead = true;
            touch(c);
            m_lobby->onDisconnect(c.id);
            return;
        }
        if (got < 0) return;
        if (c.closing) return;  // after exit nothing more is taken
        const bool bad = c.reader.feed(m_readBuf.data(), static_cast<size_t>(got), sink) ==
                         ClientMessageReader::Result::Error;
        if (bad && !c.dead) {
            drop(c.id, c.reader.error());
            return;
        }
        if (c.dead || c.closing || c.moveTo >= 0 || static_cast<size_t>(got) < m_readBuf.size())
            return;
    }
}

void MatchLoop::deliver(MatchConnection& c, std::string_view body) {
    ++m_counters.in;
    std::string error;
    if (!ClientMessage::parse(body, m_msg, error)) {
        ServerLog::info("match: connection " + std::to_string(c.id) +
                        " sent an unreadable message (" + error + ")");
        return;
    }
    const std::string& type = m_msg.type();
    if (type.empty()) {
        ServerLog::info("match: connection " + std::to_string(c.id) +
                        " sent a message without type");
        return;
    }
    // A join or rejoin goes to the loop that last held the player, where their room may be
    // (and must refuse a second match) - unless it just came from there for a waiting opponent.
    if (!m_arrivalPending && isGreeting(c.kind, type) && !m_lobby->holdsConnection(c.id)) {
        const int home = m_shared.directory->home(m_msg.get("userid"));
        if (home >= 0 && home != m_index) {
            c.moveTo = home;
            c.carried.emplace_back(body);
            m_moving.push_back(c.id);
            --m_counters.in;  // counted where it is handled
            return;
        }
    }
    const int64_t nowMs = now();
    const bool heldBefore = m_lobby->holdsConnection(c.id);
    m_current = &c;
    m_currentBody = body;
    m_lobby->onMessage(c.id, c.kind, m_msg, nowMs);
    m_current = nullptr;
    if (c.moveTo >= 0) return;
    const bool held = m_lobby->holdsConnection(c.id);
    if (heldBefore || held) c.lastHeld = nowMs;
    // A join or rejoin that took: the player's room, if any comes, is on this loop.
    if (held && !heldBefore && isGreeting(c.kind, type))
        m_shared.directory->setHome(m_msg.get("userid"), m_index);
    publishWaiting();
}

bool MatchLoop::waitElsewhere(int connId, MatchRoom::Kind kind) {
    MatchConnection* c = m_current;
    if (!c || c->id != connId) return false;
    const size_t k = kind == MatchRoom::Kind::Quiz ? 0 : 1;
    const size_t here = m_lobby->waitingCount(kind);
    if (m_arrivalPending) {
        // The opponent reserved for it is gone: free the reservation before asking again.
        m_arrivalPending = false;
        m_shared.directory->arrived(m_index, kind, here);
    }
    if (c->hops >= kMaxHops) {
        m_shared.directory->publish(m_index, kind, here + 1);
        m_published[k] = here + 1;
        return false;
    }
    const int other = m_shared.directory->offer(m_index, kind, here);
    if (other < 0) {
        m_published[k] = here + 1;
        return false;
    }
    ++c->hops;
    c->reserved = true;
    c->moveTo = other;
    c->carried.emplace_back(m_currentBody);
    m_moving.push_back(c->id);
    --m_counters.in;  // counted where it is handled
    return true;
}

void MatchLoop::publishWaiting() {
    for (MatchRoom::Kind kind : {MatchRoom::Kind::Quiz, MatchRoom::Kind::Fly}) {
        const size_t k = kind == MatchRoom::Kind::Quiz ? 0 : 1;
        const size_t n = m_lobby->waitingCount(kind);
        if (n == m_published[k]) continue;
        m_published[k] = n;
        m_shared.directory->publish(m_index, kind, n);
    }
}

void MatchLoop::handOver(int connId) {
    auto it = m_conns.find(connId);
    if (it == m_conns.end()) return;
    std::unique_ptr<MatchConnection> c = std::move(it->second);
    m_conns.erase(it);
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd, nullptr);
    m_counters.connections = m_conns.size();
    countConnection(c->kind, false);
    const int target = c->moveTo;
    c->moveTo = -1;
    c->dirty = false;
    c->writing = false;
    m_shared.loops[static_cast<size_t>(target)]->adopt(std::move(c));
}

void MatchLoop::expireIdle(int64_t nowMs) {
    const int64_t limit = m_shared.settings->handshakeMs;
    while (!m_checks.empty() && m_checks.top().first <= nowMs) {
        const int id = m_checks.top().second;
        m_checks.pop();
        MatchConnection* c = find(id);
        if (!c || c->dead || c->moveTo >= 0) continue;
        // Waiting and playing are bounded by the bot wait and the room's life; anything
        // else must say who it is within the deadline.
        if (m_lobby->holdsConnection(id)) {
            c->lastHeld = nowMs;
            m_checks.emplace(nowMs + limit, id);
        } else if (nowMs - c->lastHeld >= limit) {
            drop(id, "neither waiting nor playing past the handshake deadline");
        } else {
            m_checks.emplace(c->lastHeld + limit, id);
        }
    }
}

void MatchLoop::flushTouched() {
    std::vector<int> touched;
    touched.swap(m_touched);
    std::vector<int> finished;
    for (int id : touched) {
        MatchConnection* c = find(id);
        if (!c) continue;
        c->dirty = false;
        if (!c->dead && c->outSent < c->out.size()) flush(*c);
        if (c->dead || (c->closing && c->outSent == c->out.size())) finished.push_back(id);
    }
    for (int id : finished) closeNow(id);
}

void MatchLoop::send(int connId, const std::string& body) {
    MatchConnection* c = find(connId);
    if (!c || c->dead) return;
    // Framed straight into the output queue; it goes out with one send at the end of the turn.
    if (!MatchFrame::appendFrame(body, c->out)) {
        ServerLog::error("match: a reply too long to frame was dropped");
        return;
    }
    ++m_counters.out;
    touch(*c);
    if (c->out.size() - c->outSent > m_shared.settings->maxOutputBytes)
        drop(connId, "the client does not read its replies");
}

void MatchLoop::flush(MatchConnection& c) {
    while (c.outSent < c.out.size()) {
        const ssize_t n =
            ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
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

void MatchLoop::updateInterest(MatchConnection& c) {
    const bool want = c.outSent < c.out.size();
    if (want == c.writing) return;
    c.writing = want;
    epoll_event ev{};
    ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
    ev.data.u64 = static_cast<uint64_t>(c.id);
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
}

void MatchLoop::closeAfterFlush(int connId) {
    MatchConnection* c = find(connId);
    if (!c) return;
    c->closing = true;
    touch(*c);
}

void MatchLoop::drop(int connId, const std::string& why) {
    MatchConnection* c = find(connId);
    if (!c || c->dead) return;
    ServerLog::info("match: connection " + std::to_string(connId) + " dropped: " + why);
    c->dead = true;
    touch(*c);
    ++m_counters.dropped;
    m_lobby->onDisconnect(connId);
}

void MatchLoop::closeNow(int connId) {
    auto it = m_conns.find(connId);
    if (it == m_conns.end()) return;
    m_lobby->onDisconnect(connId);
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second->fd, nullptr);
    close(it->second->fd);
    m_shared.peers->release(it->second->peer);
    --*m_shared.open;
    countConnection(it->second->kind, false);
    m_conns.erase(it);
    m_counters.connections = m_conns.size();
}
