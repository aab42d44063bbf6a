/*
 * Runs one event loop of the match server: a thread that waits on epoll, turns socket bytes into
 * messages for its own MatchLobby and writes the lobby's replies back. Input passes from readFrom
 * to deliver, which answers through the lobby, moves the connection to another loop, parks it for
 * a lookup or forwards it to another node. Replies gather in each connection's output buffer and
 * leave in flushTouched at the end of the turn. During a turn connections are just marked dead,
 * closing or moving, and they are removed near its end, so references stay valid while messages
 * are handled. Other threads hand in work through the mutex-guarded inbox and the eventfd.
 * Negative connection ids are seats, players whose socket sits on another node.
 */
#include "server/match/MatchLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/wire/MatchFrame.h"
#include "server/ServerLog.h"
#include "server/match/MatchDirectory.h"
#include "server/match/MatchMessages.h"
#include "server/match/MatchNodeLink.h"
#include "server/match/MatchPeerCount.h"
#include "server/match/MatchRoomSnapshot.h"

namespace {

// Event tags share one number space: a connection is tagged with its id, which as a positive int
// is at most 0x7FFFFFFF, so it cannot meet these two values. Listener i has kListenerBase + i.
constexpr uint64_t kWakeEvent = 0xFFFF0000u;
constexpr uint64_t kListenerBase = 0xFFFF0001u;
// Together with kReadsPerTurn this bounds one connection to 8 x 64 KiB = 512 KiB of input per
// turn.
constexpr size_t kReadChunk = 64 * 1024;
// Reads per connection and turn: a socket that keeps filling must not starve the others.
constexpr int kReadsPerTurn = 8;
// Moves of one joiner towards a waiting opponent that turned out gone.
constexpr int kMaxHops = 4;
// Trips of one joiner to other nodes' players who had stopped waiting. Each trip drops one
// such entry from the queues, so a few dozen clear even a burst of joins.
constexpr int kMaxBounces = 32;
// How long a quiz player whose room died with its node may read the result before the
// connection is ended for them.
constexpr int64_t kHeldResultMs = 30000;

// The messages that can bind a connection to a player. deliver treats them specially because they
// carry the userid by which the player's loop or node is looked up.
bool isGreeting(MatchRoom::Kind kind, const std::string& type) {
    if (kind == MatchRoom::Kind::Quiz) return type == "join_request" || type == "endwifi";
    return type == "join_request_fly";
}

}  // namespace

MatchLoop::MatchLoop(int index, Shared& shared, uint32_t seed)
    : m_index(index), m_shared(shared), m_seed(seed), m_readBuf(kReadChunk) {}

MatchLoop::~MatchLoop() {
    // The thread has to be joined first, since closeAll walks m_conns without a lock. The
    // descriptors go last because stop still writes to m_wake.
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
    // Non-blocking, so that a read with no wake pending returns at once instead of stalling the
    // whole loop.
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
    // The tag is the listener's position in m_listeners, taken before it is appended, so entries
    // must keep their places. The vector has no lock: register listeners before the thread starts.
    ev.data.u64 = kListenerBase + m_listeners.size();
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    m_listeners.emplace_back(fd, kind);
}

void MatchLoop::start() {
    // Set before the thread exists; otherwise run could see false and return at once.
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void MatchLoop::stop() {
    // The exchange lets just the first of several calls wake the loop, which may be asleep in
    // epoll_wait. The join is separate because run can also have ended by itself after an epoll
    // error.
    if (m_running.exchange(false)) wake();
    if (m_thread.joinable()) m_thread.join();
}

void MatchLoop::closeAll() {
    // Connections handed over but not yet taken in also hold a descriptor, a peer slot and a place
    // in the shared open count, so they join m_conns to be released with the rest.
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
    m_counters.relays = 0;
    for (auto& g : m_counters.games) g.connections = 0;
}

void MatchLoop::wake() {
    // The eventfd adds up what is written, so several wakes before the loop reads it become one.
    // That is enough because takeInbox empties both lists each time.
    uint64_t one = 1;
    if (m_wake >= 0 && write(m_wake, &one, sizeof one) < 0)
        ServerLog::error("match: cannot wake a loop");
}

void MatchLoop::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        // Queued before the wake, so the loop finds the function when it looks. It runs on the
        // loop's thread, where the lobby and the connections may be used without a lock.
        m_posted.push_back(std::move(fn));
    }
    wake();
}

void MatchLoop::adopt(std::unique_ptr<MatchConnection> c) {
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        // Ownership passes to this loop here. Bytes that arrive before takeInbox registers the
        // socket stay in the kernel, and epoll reports them once it is added.
        m_inbox.push_back(std::move(c));
    }
    wake();
}

int64_t MatchLoop::wallMillis(int64_t steady) const {
    // Adds the steady time passed since start to the wall time at start, so later clock changes
    // have no effect. With wallAtStart 1000000 and steadyAtStart 500, a steady 2500 gives 1002000.
    return m_shared.wallAtStart + (steady - m_shared.steadyAtStart);
}

MatchConnection* MatchLoop::find(int connId) {
    auto it = m_conns.find(connId);
    return it == m_conns.end() ? nullptr : it->second.get();
}

void MatchLoop::touch(MatchConnection& c) {
    // The flag keeps an id in m_touched once per turn however many replies it gets; flushTouched
    // clears it.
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
        // Sleeps until the nearest lobby timer or idle check: one due in 40 ms gives 40, an
        // overdue one 0, and one 5 seconds away is cut to 1000.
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
                // Reading resets the eventfd. Left unread it would stay ready and epoll_wait would
                // return at once on each turn.
                if (read(m_wake, &count, sizeof count) < 0) count = 0;
                takeInbox();
                continue;
            }
            if (tag >= kListenerBase) {
                const auto& [fd, kind] = m_listeners[static_cast<size_t>(tag - kListenerBase)];
                m_shared.accept(fd, kind);
                continue;
            }
            // Events carry an id and not a pointer, so one for a connection that is no longer here
            // is simply skipped.
            MatchConnection* c = find(static_cast<int>(tag));
            if (!c) continue;
            // Hang-ups and errors go through the read path too: recv reports them, and the closing
            // is handled in one place.
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(*c);
            // readFrom may just have marked it dead or moving. Output of a moving connection is
            // left alone, as the next loop registers for it in takeInbox.
            if ((events[i].events & EPOLLOUT) && !c->dead && c->moveTo < 0) flush(*c);
        }
        // The clock is read again because handling the events took time, and timers that fell due
        // meanwhile can run in this turn.
        const int64_t after = now();
        m_lobby->tick(after);
        expireIdle(after);
        publishWaiting();
        if (m_shared.link) sweepRemote();
        std::vector<int> moving;
        // Moves come after the tick and before the flush. flushTouched then skips the ids that
        // left, and their unsent output travels with them.
        moving.swap(m_moving);
        for (int id : moving) handOver(id);
        // Comes after everything that can produce replies, so one send can carry all that a client
        // got in this turn.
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
    // Stored with release after the counters above, so a thread that reads it as true with acquire
    // also sees counts at least as recent as this turn's.
    if (draining()) m_counters.drainSeen.store(true, std::memory_order_release);
}

void MatchLoop::countConnection(MatchRoom::Kind kind, bool added) {
    auto& n = m_counters.games[kind == MatchRoom::Kind::Quiz ? 0 : 1].connections;
    // A separate load and store is enough because the loop's own thread does the counting, and
    // closeAll resets it after that thread is joined. A second writer would lose counts.
    n.store(n.load(std::memory_order_relaxed) + (added ? 1 : -1), std::memory_order_relaxed);
}

void MatchLoop::takeInbox() {
    std::vector<std::unique_ptr<MatchConnection>> batch;
    std::vector<std::function<void()>> posted;
    {
        // Both lists are swapped out and the lock released before anything runs, so a posted
        // function may itself call post or adopt without deadlock.
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        batch.swap(m_inbox);
        posted.swap(m_posted);
    }
    for (auto& fn : posted) fn();
    const int64_t nowMs = now();
    for (auto& owned : batch) {
        MatchConnection& c = *owned;
        // A connection from another loop can arrive with unsent output. Asking for EPOLLOUT at
        // once gets it written even if no new reply touches the connection.
        c.writing = c.outSent < c.out.size();
        epoll_event ev{};
        ev.events = EPOLLIN | (c.writing ? EPOLLOUT : 0u);
        ev.data.u64 = static_cast<uint64_t>(c.id);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &ev);
        countConnection(c.kind, true);
        // The move hands over the pointer, not the object, so c stays valid. It must be in the map
        // before deliverCarried, because send looks it up by id.
        m_conns.emplace(c.id, std::move(owned));
        // The deadline counts from lastHeld and survives the move. One already past it is checked
        // later in this same turn, after its carried messages had their chance to bind it.
        m_checks.emplace(std::max(nowMs, c.lastHeld + m_shared.settings->handshakeMs), c.id);
        deliverCarried(c);
    }
    m_counters.connections = m_conns.size();
}

void MatchLoop::deliverCarried(MatchConnection& c) {
    std::vector<std::string> bodies;
    bodies.swap(c.carried);
    // Marks that this connection came for a waiting player reserved for it. deliver then skips the
    // home and node lookups, which could send it away again, and the reservation has to be given
    // back once through arrived.
    m_arrivalPending = c.reserved;
    c.reserved = false;
    for (size_t i = 0; i < bodies.size(); ++i) {
        // An earlier message may have sent the connection on again. deliver has then put that
        // message in carried, and appending the rest behind it keeps their order.
        if (c.moveTo >= 0) {
            c.carried.push_back(std::move(bodies[i]));
            continue;
        }
        if (c.dead || c.closing) break;
        deliver(c, bodies[i]);
        if (m_arrivalPending) {
            m_arrivalPending = false;
            // The first message has been handled, so the reservation ends. The true queue length
            // goes with it and is noted in m_published to spare publishWaiting a repeat.
            m_shared.directory->arrived(m_index, c.kind, m_lobby->waitingCount(c.kind));
            m_published[c.kind == MatchRoom::Kind::Quiz ? 0 : 1] = m_lobby->waitingCount(c.kind);
        }
    }
    // Reached with the flag still set when nothing was delivered, as when there were no bodies.
    // The reservation must be released here too.
    if (m_arrivalPending) {
        m_arrivalPending = false;
        m_shared.directory->arrived(m_index, c.kind, m_lobby->waitingCount(c.kind));
    }
}

void MatchLoop::readFrom(MatchConnection& c) {
    if (c.dead || c.moveTo >= 0) return;
    const auto sink = [this, &c](std::string_view body) {
        // One read can hold several messages. Once one of them has started a move or a lookup,
        // those behind it are kept so that they are handled after it, in order.
        if (c.moveTo >= 0 || c.parked) {
            c.carried.emplace_back(body);
            return;
        }
        if (!c.dead && !c.closing) deliver(c, body);
    };
    // Takes what the socket holds: another read only when the last one filled the buffer.
    for (int round = 0; round < kReadsPerTurn; ++round) {
        const ssize_t got = recv(c.fd, m_readBuf.data(), m_readBuf.size(), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // Marked dead rather than erased, since callers still use the reference; flushTouched
            // closes it and sends none of its remaining output.
            c.dead = true;
            touch(c);
            m_lobby->onDisconnect(c.id);
            return;
        }
        // The socket is empty or the call was interrupted. Epoll reports the socket again when
        // there is something to read.
        if (got < 0) return;
        if (c.closing) return;  // after exit nothing more is taken
        const bool bad = c.reader.feed(m_readBuf.data(), static_cast<size_t>(got), sink) ==
                         ClientMessageReader::Result::Error;
        if (bad && !c.dead) {
            drop(c.id, c.reader.error());
            return;
        }
        // A read that did not fill the buffer has most likely emptied the socket, so a further
        // recv is saved. Anything left after the last round is reported again next turn.
        if (c.dead || c.closing || c.moveTo >= 0 || static_cast<size_t>(got) < m_readBuf.size())
            return;
    }
}

void MatchLoop::deliver(MatchConnection& c, std::string_view body) {
    if (c.parked) {
        c.carried.emplace_back(body);
        return;
    }
    ++m_counters.in;
    // A relayed client talks to its room on another node: the bytes go there unread.
    if (!c.relayNode.empty()) {
        if (!c.relayEnded) m_shared.link->forward(c.relayNode, c.id, std::string(body));
        else if (!c.heldResult.empty()) answerHeldResult(c, body);
        return;
    }
    std::string error;
    // m_msg is the loop's shared scratch message. handle and the lines after it read it, so
    // nothing in between may parse another body into it.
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
        // With home 2 on loop 0, the greeting is carried to loop 2 and delivered again there; that
        // loop finds its own index and goes on. A negative home keeps the connection here.
        const int home = m_shared.directory->home(m_msg.get("userid"));
        if (home >= 0 && home != m_index) {
            c.moveTo = home;
            c.carried.emplace_back(body);
            m_moving.push_back(c.id);
            --m_counters.in;  // counted where it is handled
            return;
        }
    }
    // Past one node, a greeting first asks Redis where the player's room is (a connection that
    // came from another loop for a waiting opponent has asked already).
    if (m_shared.link && !m_arrivalPending && isGreeting(c.kind, type) && !m_lobby->holdsConnection(c.id) &&
        !(draining() && type != "endwifi")) {  // a draining node refuses joins itself
        if (!c.lookedUp) {
            // Parks the connection until onLookedUp delivers the same greeting again with lookedUp
            // set, which lets it past this point once. The flag is then cleared, so a later
            // greeting asks anew.
            c.parked = true;
            c.carried.emplace_back(body);
            m_shared.link->lookup(m_msg.get("userid"), m_index, c.id);
            --m_counters.in;  // counted when it is handled
            return;
        }
        c.lookedUp = false;
    }
    const int64_t nowMs = now();
    const bool heldBefore = m_lobby->holdsConnection(c.id);
    // Lets waitElsewhere, called by the lobby from inside handle, reach the connection and its raw
    // bytes. The view is good just for the length of this call.
    m_current = &c;
    m_currentBody = body;
    handle(c.id, c.kind, nowMs);
    m_current = nullptr;
    // The connection now belongs to another loop's turn of work, so neither its home nor its queue
    // entry may be recorded here.
    if (c.moveTo >= 0) return;
    const bool held = m_lobby->holdsConnection(c.id);
    // Also set when this message made the lobby let go, so the idle deadline starts at that moment
    // and not at an earlier one.
    if (heldBefore || held) c.lastHeld = nowMs;
    // A join or rejoin that took: the player's room, if any comes, is on this loop.
    if (held && !heldBefore && isGreeting(c.kind, type)) {
        m_shared.directory->setHome(m_msg.get("userid"), m_index);
        afterGreeting(m_msg.get("userid"));
        seekIfWaiting(c, body);
    }
    publishWaiting();
}

bool MatchLoop::waitElsewhere(int connId, MatchRoom::Kind kind) {
    MatchConnection* c = m_current;
    // Seats get false here because deliverSeat sets no m_current; they are queued and onSeatOpened
    // takes them out again.
    if (!c || c->id != connId) return false;
    const size_t k = kind == MatchRoom::Kind::Quiz ? 0 : 1;
    const size_t here = m_lobby->waitingCount(kind);
    if (m_arrivalPending) {
        // The opponent reserved for it is gone: free the reservation before asking again.
        m_arrivalPending = false;
        m_shared.directory->arrived(m_index, kind, here);
    }
    if (c->hops >= kMaxHops) {
        // Returning false makes the lobby queue the player after this call, so the count is
        // announced one ahead: with nobody here it publishes 1.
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
    // The target loop must give this reservation back, which deliverCarried or waitElsewhere does
    // there through arrived.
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
        // The directory is shared between loops, so it is written just when the count differs from
        // the one last announced.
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
    // Removed from this epoll before the other loop can add it, so two threads do not watch the
    // same socket. The lobby needs no word, as connections are marked for moving while it does not
    // hold them.
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd, nullptr);
    m_counters.connections = m_conns.size();
    countConnection(c->kind, false);
    // Read and cleared before adopt, after which another thread may own the object. The dirty flag
    // is cleared as well, or touch on the new loop would take it as already listed.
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
        // Dropping the entry is fine for a moving connection, because takeInbox makes a new check
        // on the loop that receives it.
        if (!c || c->dead || c->moveTo >= 0) continue;
        if (!c->heldResult.empty()) {
            // An older check that comes up before heldUntil is discarded; onRelayOrphaned has
            // queued one for that exact moment.
            if (nowMs >= c->heldUntil && !c->closing) {
                send(id, MatchMessages::simple("end"));
                closeAfterFlush(id);
            }
            continue;
        }
        // Waiting and playing are bounded by the bot wait and the room's life; anything
        // else must say who it is within the deadline. A relay is held by its room's node.
        if (m_lobby->holdsConnection(id) || !c->relayNode.empty() || c->parked || c->seeking) {
            c->lastHeld = nowMs;
            m_checks.emplace(nowMs + limit, id);
        } else if (nowMs - c->lastHeld >= limit) {
            drop(id, "neither waiting nor playing past the handshake deadline");
        } else {
            // Checks are not moved when lastHeld changes but recomputed when they come up. With a
            // limit of 10000 and lastHeld 4000, a check at 10000 finds an age of 6000 and returns
            // at 14000.
            m_checks.emplace(c->lastHeld + limit, id);
        }
    }
}

void MatchLoop::flushTouched() {
    std::vector<int> touched;
    // Swapped out first because flush can touch a connection again. Such an id waits for the next
    // turn, where one closed meanwhile is not found and is skipped.
    touched.swap(m_touched);
    std::vector<int> finished;
    for (int id : touched) {
        MatchConnection* c = find(id);
        if (!c) continue;
        c->dirty = false;
        if (!c->dead && c->outSent < c->out.size()) flush(*c);
        if (c->dead || (c->closing && c->outSent == c->out.size())) finished.push_back(id);
    }
    // Closing waits until the loop above is over, so no connection is erased while the list is
    // being worked through.
    for (int id : finished) closeNow(id);
}

void MatchLoop::handle(int connId, MatchRoom::Kind kind, int64_t nowMs) {
    // Without request lines the clock reads and string copies below are skipped.
    if (!ServerLog::wantsRequestLines()) {
        m_lobby->onMessage(connId, kind, m_msg, nowMs);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    ServerLog::MatchMessage line;
    line.game = kind == MatchRoom::Kind::Quiz ? "quiz" : "fly";
    line.type = m_msg.type();
    // An exit forgets the player, a join makes them known: whichever side of it knows them.
    line.publicId = m_lobby->publicIdOf(connId);
    m_logging = true;
    m_logConn = connId;
    m_logReply.clear();
    m_lobby->onMessage(connId, kind, m_msg, nowMs);
    m_logging = false;
    // A message handed to another loop gets its line there.
    if (connId > 0 && m_current && m_current->moveTo >= 0) return;
    if (!line.publicId) line.publicId = m_lobby->publicIdOf(connId);
    line.outcome = m_logReply.empty() ? "none" : m_logReply;
    line.micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    ServerLog::matchMessage(line);
}

void MatchLoop::send(int connId, const std::string& body) {
    if (m_logging && connId == m_logConn && m_logReply.empty()) {
        // Replies are objects that name their type first.
        static constexpr std::string_view kLead = "{\"type\":\"";
        // In {"type":"end"} the lead is 9 characters long and the next quote is at 12, so the
        // logged outcome is "end". Just the first reply to the logged connection is kept.
        const size_t end = body.find('"', kLead.size());
        m_logReply = body.compare(0, kLead.size(), kLead) == 0 && end != std::string::npos
                         ? body.substr(kLead.size(), end - kLead.size())
                         : "reply";
    }
    if (connId < 0) {
        auto seat = m_seats.find(connId);
        if (seat == m_seats.end() || seat->second.closing) return;
        ++m_counters.out;
        m_shared.link->toRelay(seat->second.from, seat->second.relayId, body);
        // Lists the seat once per turn; sweepRemote then writes its room's state a single time,
        // after all the turn's replies.
        if (!seat->second.dirty) {
            seat->second.dirty = true;
            m_dirtySeats.push_back(connId);
        }
        return;
    }
    MatchConnection* c = find(connId);
    if (!c || c->dead) return;
    // Framed straight into the output queue; it goes out with one send at the end of the turn.
    if (!MatchFrame::appendFrame(body, c->out)) {
        ServerLog::error("match: a reply too long to frame was dropped");
        return;
    }
    ++m_counters.out;
    touch(*c);
    // Counts just what is still unsent: 900000 bytes queued with 300000 written weigh as 600000.
    if (c->out.size() - c->outSent > m_shared.settings->maxOutputBytes)
        drop(connId, "the client does not read its replies");
}

void MatchLoop::flush(MatchConnection& c) {
    while (c.outSent < c.out.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it the signal
        // would end the process.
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
        // The written part is cut off once it exceeds 64 KiB, not after each partial send, since
        // every cut shifts the rest. With 70000 of 100000 sent, 30000 remain and outSent returns
        // to 0.
        c.out.erase(0, c.outSent);
        c.outSent = 0;
    }
    updateInterest(c);
    // Needed when the flush came from an EPOLLOUT event: the touch puts the connection before
    // flushTouched, which closes it.
    if (c.closing && c.outSent == c.out.size()) touch(c);
}

void MatchLoop::updateInterest(MatchConnection& c) {
    const bool want = c.outSent < c.out.size();
    // EPOLLOUT is asked for just while output is pending, because an idle socket is nearly always
    // writable and would wake the loop without end. c.writing has to mirror what epoll was told.
    if (want == c.writing) return;
    c.writing = want;
    epoll_event ev{};
    ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
    ev.data.u64 = static_cast<uint64_t>(c.id);
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
}

void MatchLoop::closeAfterFlush(int connId) {
    if (connId < 0) {
        auto seat = m_seats.find(connId);
        if (seat == m_seats.end() || seat->second.closing) return;
        // From here send and onSeatMessage ignore the seat. Telling the lobby and erasing the
        // entry are left to sweepRemote, outside the lobby call that led here.
        seat->second.closing = true;
        m_shared.link->closeRelay(seat->second.from, seat->second.relayId);
        m_seatsClosing.push_back(connId);
        return;
    }
    MatchConnection* c = find(connId);
    if (!c) return;
    c->closing = true;
    touch(*c);
}

void MatchLoop::drop(int connId, const std::string& why) {
    MatchConnection* c = find(connId);
    // The dead check makes a second drop do nothing, so each connection is logged and counted as
    // dropped once.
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
    // Covers connections that ended through closeAfterFlush. Those that were dropped or failed on
    // the socket have been reported before, so the lobby must accept a second call.
    m_lobby->onDisconnect(connId);
    if (!it->second->relayNode.empty()) {
        // The room's node is told just when it has not itself ended the relay.
        if (!it->second->relayEnded) m_shared.link->relayGone(it->second->relayNode, connId);
        countRelay(false);
    }
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second->fd, nullptr);
    close(it->second->fd);
    m_shared.peers->release(it->second->peer);
    --*m_shared.open;
    countConnection(it->second->kind, false);
    m_conns.erase(it);
    m_counters.connections = m_conns.size();
}

// Past one node: the greeting's lookup, the queues in Redis, seats and relays (see
// MatchNodeLink). None of this runs without --redis.

int MatchLoop::band(int connId) const {
    const MatchPlayer* p = m_lobby->waitingPlayer(connId);
    const int64_t dan = p ? p->dan : 1;
    // Dan 1 to 3 give band 0, 4 to 6 band 1, and 7 upwards band 2. A connection that does not wait
    // counts as dan 1 and so gets band 0.
    return static_cast<int>(std::clamp<int64_t>((dan - 1) / 3, 0, 2));
}

void MatchLoop::afterGreeting(const std::string& token) {
    if (m_shared.link) m_shared.link->claimPlayer(token);
}

void MatchLoop::seekIfWaiting(MatchConnection& c, std::string_view body) {
    if (!m_shared.link || c.seeking || !m_lobby->isWaiting(c.id)) return;
    // Copied because the view ends with this message, while the greeting is sent again when a
    // relay opens and replayed here when one is declined.
    c.greeting.assign(body);
    // After many trips to players who had gone, it only waits where others find it.
    if (c.bounces >= kMaxBounces) {
        m_shared.link->list(c.kind, band(c.id), m_index, c.id);
        m_listed.push_back(Listed{c.id, c.kind, band(c.id)});
        return;
    }
    // Prevents a second search for the same player and keeps expireIdle from dropping the
    // connection until onSought answers.
    c.seeking = true;
    m_shared.link->seek(c.kind, band(c.id), m_index, c.id);
}

void MatchLoop::onLookedUp(int connId, const std::string& node) {
    MatchConnection* c = find(connId);
    // The answer comes in a later turn, by which time the connection may have died or left.
    if (!c || c->dead || !c->parked) return;
    c->parked = false;
    std::vector<std::string> bodies;
    bodies.swap(c->carried);
    if (!node.empty() && node != m_shared.link->node() && !bodies.empty()) {
        c->greeting = bodies.front();
        // The first body is the greeting that caused the lookup, so it opens the relay and the
        // rest follow in order. The -1 names no particular loop on that node.
        openRelay(*c, node, -1);
        for (size_t i = 1; i < bodies.size(); ++i) m_shared.link->forward(node, c->id, bodies[i]);
        return;
    }
    c->lookedUp = true;
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (c->dead || c->closing) break;
        // Delivering the greeting can move the connection to its home loop; the remaining messages
        // then travel with it.
        if (c->moveTo >= 0 || c->parked) {
            c->carried.push_back(std::move(bodies[i]));
            continue;
        }
        deliver(*c, bodies[i]);
    }
}

void MatchLoop::onSought(int connId, MatchRoom::Kind kind, int band, const std::string& key,
                         const std::string& found) {
    MatchConnection* c = find(connId);
    if (c) c->seeking = false;
    const bool waits = c && !c->dead && m_lobby->isWaiting(connId);
    if (found.empty()) {
        // Listed: watched until it stops waiting here (at the end of this turn if it already has).
        m_listed.push_back(Listed{connId, kind, band});
        return;
    }
    std::string node;
    int loop = -1, waiter = 0;
    // takeWaiting stands last because it changes the queue: the player leaves it just when the
    // entry found is usable. In the other cases the entry goes back, so that its player can still
    // be found.
    if (!waits || !MatchNodeLink::parseEntry(found, node, loop, waiter) || !m_lobby->takeWaiting(connId)) {
        m_shared.link->relist(key, found);
        return;
    }
    // The lobby no longer holds the connection, so the idle deadline is restarted here.
    c->lastHeld = now();
    openRelay(*c, node, loop);
    publishWaiting();
}

void MatchLoop::countRelay(bool added) {
    auto& n = m_counters.relays;
    n.store(n.load(std::memory_order_relaxed) + (added ? 1 : -1), std::memory_order_relaxed);
}

void MatchLoop::openRelay(MatchConnection& c, const std::string& node, int targetLoop) {
    countRelay(true);
    // From now on deliver sends the client's bytes to this node. The relay counted above is taken
    // off again by closeNow or onRelayDeclined.
    c.relayNode = node;
    c.relayEnded = false;
    m_shared.link->openRelay(node, m_index, c.id, c.kind, targetLoop, c.greeting);
}

void MatchLoop::onSeatOpened(int seat, const std::string& from, int relayId, MatchRoom::Kind kind, bool toWaiter,
                             const std::string& body) {
    // A new match is the relay's node's to pair unless a running one here must refuse it.
    std::string error;
    if (!toWaiter && ClientMessage::parse(body, m_msg, error) &&
        m_msg.type() == (kind == MatchRoom::Kind::Quiz ? "join_request" : "join_request_fly") &&
        !m_lobby->runsMatchFor(m_msg.get("userid"), now())) {
        m_shared.link->declineRelay(from, relayId);
        m_shared.link->seatClosed(seat);
        return;
    }
    Seat& s = m_seats[seat];
    s.from = from;
    s.relayId = relayId;
    s.kind = kind;
    // The greeting may start or resume a match, or leave the seat queued if no opponent is there;
    // the check below tells the last case apart.
    deliverSeat(seat, body);
    // The player it came for stopped waiting meanwhile: back to its own node, which pairs it
    // through the queues. A seat never waits here, where no other node could find it.
    if (toWaiter && m_lobby->takeWaiting(seat)) {
        m_seats.erase(seat);
        m_shared.link->declineRelay(from, relayId);
        m_shared.link->seatClosed(seat);
        publishWaiting();
        return;
    }
    m_counters.seats.store(m_counters.seats.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void MatchLoop::onSeatMessage(int seat, const std::string& body) {
    auto it = m_seats.find(seat);
    if (it == m_seats.end() || it->second.closing) return;
    deliverSeat(seat, body);
}

void MatchLoop::deliverSeat(int seat, std::string_view body) {
    ++m_counters.in;
    std::string error;
    if (!ClientMessage::parse(body, m_msg, error) || m_msg.type().empty()) return;
    // The seat must exist already, as indexing would create an empty one. onSeatOpened and
    // onSeatMessage both make sure of it.
    const MatchRoom::Kind kind = m_seats[seat].kind;
    const bool greeting = isGreeting(kind, m_msg.type());
    const bool heldBefore = m_lobby->holdsConnection(seat);
    const std::string token = greeting ? m_msg.get("userid") : std::string();
    handle(seat, kind, now());
    if (greeting && !heldBefore && m_lobby->holdsConnection(seat)) {
        m_shared.directory->setHome(token, m_index);
        afterGreeting(token);
    }
    publishWaiting();
}

void MatchLoop::onSeatGone(int seat) {
    // Erased before the lobby is told, so anything the lobby still sends to this seat finds no
    // entry and is discarded.
    if (!m_seats.erase(seat)) return;
    m_lobby->onDisconnect(seat);
}

void MatchLoop::onRelayOut(int connId, const std::string& body) {
    MatchConnection* c = find(connId);
    // An empty relayNode means the relay was declined meanwhile, and its late output must not
    // reach a client that is now handled here.
    if (!c || c->relayNode.empty()) return;
    send(connId, body);
}

void MatchLoop::onRelayClosed(int connId) {
    MatchConnection* c = find(connId);
    if (!c || c->relayNode.empty()) return;
    c->relayEnded = true;
    closeAfterFlush(connId);
}

void MatchLoop::onRelayDeclined(int connId) {
    MatchConnection* c = find(connId);
    if (!c || c->relayNode.empty() || c->dead) return;
    // Has to be cleared before the replay, or deliver would forward the greeting to the node that
    // just declined it. lookedUp saves a second lookup, and bounces counts towards kMaxBounces.
    c->relayNode.clear();
    countRelay(false);
    ++c->bounces;
    c->lookedUp = true;
    deliver(*c, c->greeting);
}

void MatchLoop::sweepRemote() {
    std::vector<int> closing;
    closing.swap(m_seatsClosing);
    for (int seat : closing) {
        // The entry is still there and marked closing during this call, so replies to the seat are
        // ignored; it is erased afterwards.
        m_lobby->onDisconnect(seat);
        m_seats.erase(seat);
        m_shared.link->seatClosed(seat);
    }
    for (size_t i = 0; i < m_listed.size();) {
        const Listed& l = m_listed[i];
        if (find(l.connId) && m_lobby->isWaiting(l.connId)) {
            ++i;
            continue;
        }
        // Uses the band stored at listing time. Computing it now would give 0, because the player
        // no longer waits.
        m_shared.link->unlist(l.kind, l.band, m_index, l.connId);
        // The last entry fills the gap and i stays put, so the moved entry is examined next.
        m_listed[i] = m_listed.back();
        m_listed.pop_back();
    }
    std::vector<int> dirty;
    dirty.swap(m_dirtySeats);
    for (int seat : dirty) {
        auto it = m_seats.find(seat);
        if (it == m_seats.end()) continue;
        it->second.dirty = false;
        publishRoom(seat, it->second);
    }
}

// The state of a room that has a seat, written when it may have changed (see MatchRoomSnapshot).
void MatchLoop::publishRoom(int seat, Seat& s) {
    const MatchRoom* room = m_lobby->roomOf(seat);
    if (!room) return;
    // Fixed the first time the seat is seen in a room, so later snapshots keep the same start.
    if (!s.startedWall) s.startedWall = wallMillis(now());
    const std::vector<std::string> fields = MatchRoomSnapshot::fields(*room, s.startedWall, m_shared.link->node());
    std::string text;
    for (const std::string& f : fields) text += f + '\n';
    // Many replies leave the room's fields as they were; comparing the joined text spares a write
    // for those.
    if (text == s.published) return;
    s.published = text;
    std::vector<std::pair<std::string, int>> relays;
    for (int side = 0; side < 2; ++side) {
        auto it = m_seats.find(room->side(side).connId);
        // Just sides with a negative id are relays. A player connected directly to this loop is
        // left out of the list.
        if (room->side(side).connId < 0 && it != m_seats.end()) relays.emplace_back(it->second.from, it->second.relayId);
    }
    m_shared.link->publishRoom(room->id(), fields, relays);
}

// The room's node is gone. The player here gets the end of the match from the room's last
// state (claimed in Redis, so only one node settles it), then the connection ends.
void MatchLoop::onRelayOrphaned(int connId, const std::vector<std::string>& room) {
    MatchConnection* c = find(connId);
    if (!c || c->dead) return;
    // Stops deliver from forwarding to the lost node and closeNow from reporting to it.
    c->relayEnded = true;
    ClientMessage greeting;
    std::string error;
    const std::string token =
        ClientMessage::parse(c->greeting, greeting, error) ? greeting.get("userid") : std::string();
    const std::vector<std::string> bodies = MatchRoomSnapshot::settle(*m_shared.db, token, room, wallMillis(now()));
    if (!bodies.empty())
        ServerLog::info("match: the room of connection " + std::to_string(connId) + " ended with its node; settled here");
    for (const std::string& body : bodies) send(connId, body);
    const bool quiz = !room.empty() && MatchRoomSnapshot::kindOf(room) == MatchRoom::Kind::Quiz;
    if (quiz && !bodies.empty()) {
        // The quiz client's play screen takes the result as the end of the match and opens
        // its result screen, which asks for it again and then leaves as after any match.
        c->heldResult = bodies.back();
        c->heldUntil = now() + kHeldResultMs;
        // expireIdle does not queue held connections again, so this entry is what ends the wait.
        m_checks.emplace(c->heldUntil, connId);
        return;
    }
    send(connId, MatchMessages::simple("end"));
    closeAfterFlush(connId);
}

// The talk of a relay whose room was settled here: the result again, then the goodbye.
void MatchLoop::answerHeldResult(MatchConnection& c, std::string_view body) {
    std::string error;
    if (!ClientMessage::parse(body, m_msg, error)) return;
    // May be asked for repeatedly until heldUntil. An exit ends the connection sooner, and other
    // types get no answer.
    if (m_msg.type() == "resultend") {
        send(c.id, c.heldResult);
    } else if (m_msg.type() == "exit") {
        send(c.id, MatchMessages::simple("end"));
        closeAfterFlush(c.id);
    }
}
