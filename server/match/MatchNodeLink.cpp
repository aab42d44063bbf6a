/*
 * Carries the match server's Redis traffic on one thread: the event loops queue commands and local
 * steps, run sends them in order, pairs replies with callbacks by position and posts the answers
 * to the loop that asked. Messages from other nodes come in on a second, subscribed connection,
 * and onMessage turns them into calls on the loop that has the seat or relay. The seat and relay
 * maps have no lock, so other threads change them only through queued local steps. The same thread
 * renews the heartbeat and, through checkPeers and peerDied, ends what was shared with a node that
 * died.
 */
#include "server/match/MatchNodeLink.h"

#include <openssl/sha.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>

#include "server/ServerLog.h"
#include "server/match/ClientMessage.h"
#include "server/match/MatchDirectory.h"
#include "server/match/MatchLoop.h"

namespace {

// Bands run from 0 to 2. seek gives this number to its script as the count of keys, so it must
// match the keys appended there.
constexpr int kBands = 3;
constexpr int kConnectTimeoutMs = 2000;
// Least time between the starts of two reconnect attempts while Redis is unreachable.
constexpr int64_t kRetryMs = 500;

// Takes the first entry of another live node from the queues, own band first; entries of
// nodes whose heartbeat is gone are dropped on the way. Lists the caller when none is found.
const char* const kSeekScript = R"LUA(
for k = 1, #KEYS do
  local n = redis.call('LLEN', KEYS[k])
  local i = 0
  while i < n and i < 64 do
    local e = redis.call('LINDEX', KEYS[k], i)
    local node = string.match(e, '^([^|]*)|')
    if node == ARGV[1] then
      i = i + 1
    elseif node and redis.call('EXISTS', 'vd:node:' .. node) == 1 then
      redis.call('LREM', KEYS[k], 1, e)
      return {KEYS[k], e}
    else
      redis.call('LREM', KEYS[k], 1, e)
      n = n - 1
    end
  end
end
redis.call('RPUSH', KEYS[1], ARGV[2])
return false
)LUA";

// The node holding a player's room, unless its heartbeat is gone.
const char* const kLookupScript = R"LUA(
local n = redis.call('GET', KEYS[1])
if not n then return false end
if n == ARGV[1] or redis.call('EXISTS', 'vd:node:' .. n) == 1 then return n end
return false
)LUA";

// The last state of a relayed player's room, claimed once for settling.
const char* const kClaimScript = R"LUA(
local room = redis.call('GET', KEYS[1])
if not room then return false end
if redis.call('HSETNX', room, 'settled', ARGV[1]) == 0 then return false end
return redis.call('HGETALL', room)
)LUA";

// Deadlines use the steady clock, so setting the system time neither delays a heartbeat nor brings
// one forward.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A one-way digest, so that a token (a secret) never appears in Redis nor can be read back
// from its key.
std::string tokenKey(const std::string& token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
    static const char* kHex = "0123456789abcdef";
    std::string key = "vd:player:";
    // Two hex digits a byte, high half first: 0xaf gives "af". The 32 bytes make 64 digits after
    // the prefix.
    for (unsigned char b : digest) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

// The next '\n'-ended field of a payload; the last field (a body) takes the rest.
bool field(const std::string& text, size_t& pos, std::string& out) {
    if (pos > text.size()) return false;
    const size_t nl = text.find('\n', pos);
    // A field without its '\n' is a failure that leaves pos and out alone. From "I\nn2\n7\nhi",
    // three calls give "I", "n2" and "7" and leave pos at 7, where the body "hi" starts.
    if (nl == std::string::npos) return false;
    out = text.substr(pos, nl - pos);
    pos = nl + 1;
    return true;
}

int toInt(const std::string& text) {
    // stoi throws on text that is no number and on one out of range. Both become 0 here, so a
    // malformed message cannot end the link's thread with an exception.
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

}  // namespace

// The directory and the vector of loops are kept by reference and used from the link's thread, so
// both must outlive this object.
MatchNodeLink::MatchNodeLink(Options options, MatchDirectory& directory, const std::vector<MatchLoop*>& loops)
    : m_options(std::move(options)), m_directory(directory), m_loops(loops) {
    std::random_device seed;
    // Two 32-bit values of eight hex digits each, and the terminating zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08x%08x", seed(), seed());
    m_instance = buf;
}

// The thread polls m_wake, so it has to be joined before the descriptor is closed.
MatchNodeLink::~MatchNodeLink() {
    stop();
    if (m_wake >= 0) close(m_wake);
}

bool MatchNodeLink::start(std::string& error) {
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        error = "match: cannot create the Redis thread's wake-up";
        return false;
    }
    if (!m_commands.connect(m_options.address, kConnectTimeoutMs, error) ||
        !m_subscriber.connect(m_options.address, kConnectTimeoutMs, error))
        return false;
    // Subscribe before the first heartbeat: once the key exists other nodes may publish to this
    // one, and Redis keeps no message for a channel nobody listens to. Both commands are answered
    // here, before the thread takes over the connections.
    const RedisReply sub = m_subscriber.command({"SUBSCRIBE", "vd:to:" + m_options.node});
    const RedisReply beat = m_commands.command(
        {"SET", "vd:node:" + m_options.node, m_instance, "PX", std::to_string(m_options.heartbeatTtlMs)});
    if (!sub || sub.isError() || !beat || beat.isError()) {
        error = "match: Redis refused the node's start: " + (beat.isError() ? beat.text() : sub.text());
        return false;
    }
    const int64_t now = steadyMs();
    // With the default expiry of 3000 ms the key is renewed every 1000 ms, so one late beat does
    // not make the node look dead. Peers are checked every 1500 ms.
    m_nextBeat = now + m_options.heartbeatTtlMs / 3;
    m_nextCheck = now + m_options.heartbeatTtlMs / 2;
    // Set before the thread starts, because run leaves its loop as soon as it reads false.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    ServerLog::info("match: node " + m_options.node + " pairs through Redis at " + m_options.address.describe());
    return true;
}

void MatchNodeLink::stop() {
    // The exchange lets only the first call wake the thread. A later call, such as the
    // destructor's after an explicit stop, finds nothing to join and just closes the connections
    // again.
    if (m_running.exchange(false)) {
        uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) < 0) ServerLog::error("match: cannot wake the Redis thread");
    }
    if (m_thread.joinable()) m_thread.join();
    m_commands.close();
    m_subscriber.close();
}

// The lock covers only the append. Several writes before the thread wakes add up in the eventfd
// and cause one wake-up; work queued before start has no descriptor to signal and is taken in the
// first round.
void MatchNodeLink::push(Op op) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(op));
    }
    uint64_t one = 1;
    if (m_wake >= 0 && write(m_wake, &one, sizeof one) < 0) ServerLog::error("match: cannot wake the Redis thread");
}

// done runs on the link's thread, not on the caller's. It gets an empty reply when the command
// could not be sent, so it must test the reply before using it.
void MatchNodeLink::command(std::vector<std::string> args, std::function<void(RedisReply)> done) {
    push(Op{std::move(args), nullptr, std::move(done)});
}

void MatchNodeLink::publish(const std::string& node, const std::string& payload) {
    command({"PUBLISH", "vd:to:" + node, payload});
}

// An index outside the loops drops the call. fn runs later on the loop's side, so it must capture
// values and not references into the link's maps.
void MatchNodeLink::post(int loop, std::function<void(MatchLoop&)> fn) {
    if (loop < 0 || loop >= static_cast<int>(m_loops.size())) return;
    MatchLoop* target = m_loops[static_cast<size_t>(loop)];
    target->post([target, fn = std::move(fn)] { fn(*target); });
}

// The kind goes in as its enum number, so renumbering MatchRoom::Kind would make nodes of
// different builds read each other's queues wrongly.
std::string MatchNodeLink::waitKey(MatchRoom::Kind kind, int band) const {
    return "vd:wait:" + std::to_string(static_cast<int>(kind)) + ":" + std::to_string(band);
}

// Room ids are counted per node, so the node's name is needed to keep two rooms apart.
std::string MatchNodeLink::roomKey(const std::string& node, int roomId) const {
    return "vd:room:" + node + ":" + std::to_string(roomId);
}

// Written by the room's node in publishRoom and read by the relay's node in peerDied, so both must
// build the same text. The value stored is the room's key.
std::string MatchNodeLink::relayKey(const std::string& node, int relayId) const {
    return "vd:relay:" + node + ":" + std::to_string(relayId);
}

// unlist removes an entry by its exact text, so it must be built here just as it was when listed.
// A node name must not contain '|', since the parts are split there.
std::string MatchNodeLink::entry(int loop, int connId) const {
    return m_options.node + "|" + std::to_string(loop) + "|" + std::to_string(connId);
}

bool MatchNodeLink::parseEntry(const std::string& text, std::string& node, int& loop, int& connId) {
    const size_t a = text.find('|');
    // "n2|0|41" gives node n2, loop 0 and connection 41. With no first '|' the second search is
    // skipped and b stays npos, so one test covers both.
    const size_t b = a == std::string::npos ? a : text.find('|', a + 1);
    if (b == std::string::npos) return false;
    node = text.substr(0, a);
    loop = toInt(text.substr(a + 1, b - a - 1));
    connId = toInt(text.substr(b + 1));
    return !node.empty();
}

void MatchNodeLink::lookup(const std::string& token, int loop, int connId) {
    command({"EVAL", kLookupScript, "1", tokenKey(token), m_options.node}, [this, loop, connId](RedisReply r) {
        // No entry, a dead node and a failed command all reach the loop as an empty name.
        std::string node = r && !r.isError() && !r.isNil() ? r.text() : std::string();
        post(loop, [connId, node = std::move(node)](MatchLoop& l) { l.onLookedUp(connId, node); });
    });
}

void MatchNodeLink::seek(MatchRoom::Kind kind, int band, int loop, int connId) {
    // The script runs as one step in Redis, so two nodes cannot take the same entry, and of two
    // seekers the later one finds the earlier one listed. It passes over at most 64 of this node's
    // own entries in a queue.
    std::vector<std::string> args{"EVAL", kSeekScript, std::to_string(kBands)};
    // Own band first, then the nearer ones.
    args.push_back(waitKey(kind, band));
    // Band 1 gives the order 1, 0, 2 and band 2 gives 2, 1, 0. A band from 0 to 2 always yields
    // kBands keys; the script lists the caller in the first one.
    for (int d = 1; d < kBands; ++d)
        for (int b : {band - d, band + d})
            if (b >= 0 && b < kBands) args.push_back(waitKey(kind, b));
    args.push_back(m_options.node);
    args.push_back(entry(loop, connId));
    command(std::move(args), [this, loop, connId, kind, band](RedisReply r) {
        if (r.isError()) ServerLog::error("match: Redis refused a seek: " + r.text());
        // Only a pair of queue and entry means that a player was taken. Any other reply is passed
        // on as two empty strings.
        std::string key = r.size() == 2 ? r.element(0) : std::string();
        std::string found = r.size() == 2 ? r.element(1) : std::string();
        post(loop, [connId, kind, band, key = std::move(key), found = std::move(found)](MatchLoop& l) {
            l.onSought(connId, kind, band, key, found);
        });
    });
}

void MatchNodeLink::list(MatchRoom::Kind kind, int band, int loop, int connId) {
    command({"RPUSH", waitKey(kind, band), entry(loop, connId)});
}

// When another node has already taken the entry, LREM finds nothing and changes nothing.
void MatchNodeLink::unlist(MatchRoom::Kind kind, int band, int loop, int connId) {
    command({"LREM", waitKey(kind, band), "1", entry(loop, connId)});
}

// The head is where seek starts reading, so the player who was taken by mistake keeps the place in
// front of later arrivals.
void MatchNodeLink::relist(const std::string& key, const std::string& taken) {
    command({"LPUSH", key, taken});
}

// Replaces the name of an earlier node and restarts the expiry. Nothing here deletes the key; it
// lapses by itself, after 15 minutes by default.
void MatchNodeLink::claimPlayer(const std::string& token) {
    command({"SET", tokenKey(token), m_options.node, "PX", std::to_string(m_options.playerTtlMs)});
}

void MatchNodeLink::openRelay(const std::string& node, int loop, int connId, MatchRoom::Kind kind, int targetLoop,
                              const std::string& greeting) {
    // Queued ahead of the publish, so the relay is in the map before the other node can answer;
    // onMessage ignores answers for a relay it does not know.
    push(Op{{}, [this, node, loop, connId] { m_relays[connId] = Relay{node, loop}; }, nullptr});
    publish(node, "O\n" + m_options.node + "\n" + std::to_string(connId) + "\n" +
                      std::to_string(static_cast<int>(kind)) + "\n" + std::to_string(targetLoop) + "\n" + greeting);
}

// The body goes last because it is taken whole and may contain '\n' itself.
void MatchNodeLink::forward(const std::string& node, int connId, const std::string& body) {
    publish(node, "I\n" + m_options.node + "\n" + std::to_string(connId) + "\n" + body);
}

void MatchNodeLink::relayGone(const std::string& node, int connId) {
    // Once erased, replies still on their way to this client are dropped in onMessage.
    push(Op{{}, [this, connId] { m_relays.erase(connId); }, nullptr});
    // The closing '\n' is required even with no body, since field accepts only an ended field.
    publish(node, "G\n" + m_options.node + "\n" + std::to_string(connId) + "\n");
}

// The relay id alone is enough in this direction, because it is a connection id of the node that
// receives the message.
void MatchNodeLink::toRelay(const std::string& node, int relayId, const std::string& body) {
    publish(node, "U\n" + std::to_string(relayId) + "\n" + body);
}

void MatchNodeLink::closeRelay(const std::string& node, int relayId) {
    publish(node, "C\n" + std::to_string(relayId) + "\n");
}

void MatchNodeLink::declineRelay(const std::string& node, int relayId) {
    publish(node, "N\n" + std::to_string(relayId) + "\n");
}

// Only this node's records go; telling the client's node is left to closeRelay. A seat already
// removed by a "G" message or by peerDied is ignored.
void MatchNodeLink::seatClosed(int seat) {
    push(Op{{}, [this, seat] {
                auto it = m_seats.find(seat);
                if (it == m_seats.end()) return;
                m_seatIds.erase(it->second.from + "\n" + std::to_string(it->second.relayId));
                m_seats.erase(it);
            },
            nullptr});
}

void MatchNodeLink::publishRoom(int roomId, const std::vector<std::string>& fields,
                                const std::vector<std::pair<std::string, int>>& relays) {
    const std::string key = roomKey(m_options.node, roomId);
    const std::string ttl = std::to_string(m_options.playerTtlMs);
    // fields must alternate names and values, as HSET takes them. Fields written before and not
    // named now keep their values, the "settled" mark among them.
    std::vector<std::string> hset{"HSET", key};
    hset.insert(hset.end(), fields.begin(), fields.end());
    command(std::move(hset));
    command({"PEXPIRE", key, ttl});
    // Each relay key points to the same room hash, so a claim made through any of them meets the
    // same "settled" mark, and only the first claim gets the state.
    for (const auto& [node, relayId] : relays) command({"SET", relayKey(node, relayId), key, "PX", ttl});
}

void MatchNodeLink::onMessage(const std::string& payload) {
    size_t pos = 0;
    std::string op, a, b, c, d;
    // A payload with no known letter or too few fields falls through all branches and is ignored.
    if (!field(payload, pos, op)) return;
    if (op == "O" && field(payload, pos, a) && field(payload, pos, b) && field(payload, pos, c) &&
        field(payload, pos, d)) {
        std::string body = payload.substr(pos);
        const int relayId = toInt(b);
        const MatchRoom::Kind kind = toInt(c) == static_cast<int>(MatchRoom::Kind::Fly) ? MatchRoom::Kind::Fly
                                                                                         : MatchRoom::Kind::Quiz;
        const int n = static_cast<int>(m_loops.size());
        int loop = toInt(d);
        // Taken before loop is replaced below, so the room's loop still learns whether the sender
        // named a waiting opponent or asked for the home loop with -1.
        const bool toWaiter = loop >= 0;
        if (loop < 0 || loop >= n) {
            ClientMessage msg;
            std::string error;
            loop = ClientMessage::parse(body, msg, error) ? m_directory.home(msg.get("userid")) : -1;
            // Without a usable home loop the relay id spreads players over the loops: relay 7 of 4
            // loops goes to loop 3. The added n keeps a negative id in range. There must be at
            // least one loop.
            if (loop < 0 || loop >= n) loop = (relayId % n + n) % n;
        }
        // Counting down from -1 keeps seats apart from real connections in the same loop.
        const int seat = m_nextSeat--;
        // The key uses the id's text as it came, while seatClosed and peerDied rebuild it from the
        // number. They agree because senders write it with to_string.
        m_seatIds[a + "\n" + b] = seat;
        m_seats[seat] = Seat{a, relayId, loop};
        post(loop, [seat, from = a, relayId, kind, toWaiter, body = std::move(body)](MatchLoop& l) {
            l.onSeatOpened(seat, from, relayId, kind, toWaiter, body);
        });
    } else if ((op == "I" || op == "G") && field(payload, pos, a) && field(payload, pos, b)) {
        auto it = m_seatIds.find(a + "\n" + b);
        // The seat may have closed while the client's message was on its way.
        if (it == m_seatIds.end()) return;
        const int seat = it->second;
        // Both seat maps are changed together on this thread, so an id found in one is present in
        // the other.
        const int loop = m_seats[seat].loop;
        if (op == "I") {
            post(loop, [seat, body = payload.substr(pos)](MatchLoop& l) { l.onSeatMessage(seat, body); });
            return;
        }
        m_seats.erase(seat);
        m_seatIds.erase(it);
        post(loop, [seat](MatchLoop& l) { l.onSeatGone(seat); });
    } else if ((op == "U" || op == "C" || op == "N") && field(payload, pos, a)) {
        const int relayId = toInt(a);
        auto it = m_relays.find(relayId);
        if (it == m_relays.end()) return;
        const int loop = it->second.loop;
        if (op == "U") {
            post(loop, [relayId, body = payload.substr(pos)](MatchLoop& l) { l.onRelayOut(relayId, body); });
            return;
        }
        // "C" and "N" both end the relay, and loop was copied before the erase. They differ in
        // what the loop does next: close the client, or pair it here.
        m_relays.erase(it);
        if (op == "N") post(loop, [relayId](MatchLoop& l) { l.onRelayDeclined(relayId); });
        else post(loop, [relayId](MatchLoop& l) { l.onRelayClosed(relayId); });
    }
}

void MatchNodeLink::beat() {
    // run calls this before it takes the queue, so the beat goes out in the same round. The value
    // is the instance and not a constant, which lets peers notice a restart.
    command({"SET", "vd:node:" + m_options.node, m_instance, "PX", std::to_string(m_options.heartbeatTtlMs)});
}

void MatchNodeLink::checkPeers() {
    // A set, so that a node with many seats and relays is asked about once.
    std::set<std::string> peers;
    for (const auto& [id, seat] : m_seats) peers.insert(seat.from);
    for (const auto& [id, relay] : m_relays) peers.insert(relay.node);
    // Forget nodes that share nothing with this one any more. Otherwise one that restarted in
    // between would be declared dead as soon as it sent a new seat.
    for (auto it = m_peerInstances.begin(); it != m_peerInstances.end();)
        it = peers.count(it->first) ? std::next(it) : m_peerInstances.erase(it);
    // Gone, or started again under the same name (its seats and relays died with it).
    for (const std::string& peer : peers)
        command({"GET", "vd:node:" + peer}, [this, peer](RedisReply r) {
            // No answer from Redis says nothing about the peer, so its seats and relays stay.
            if (!r || r.isError()) return;
            // emplace keeps the value first seen. If that was "aa" and the key now holds "bb", the
            // process was replaced, although the key never seemed missing.
            auto seen = m_peerInstances.emplace(peer, r.text()).first;
            if (r.isNil() || seen->second != r.text()) {
                m_peerInstances.erase(seen);
                peerDied(peer);
            }
        });
}

void MatchNodeLink::peerDied(const std::string& peer) {
    size_t seats = 0, relays = 0;
    for (auto it = m_seats.begin(); it != m_seats.end();) {
        if (it->second.from != peer) {
            ++it;
            continue;
        }
        const int seat = it->first;
        // The index entry is built from the seat's relay id, so it goes before the seat itself is
        // erased.
        m_seatIds.erase(peer + "\n" + std::to_string(it->second.relayId));
        post(it->second.loop, [seat](MatchLoop& l) { l.onSeatGone(seat); });
        it = m_seats.erase(it);
        ++seats;
    }
    for (auto it = m_relays.begin(); it != m_relays.end();) {
        if (it->second.node != peer) {
            ++it;
            continue;
        }
        const int connId = it->first;
        const int loop = it->second.loop;
        // Relay key to room key to room hash, all in one script. The loop gets a flat list of
        // names and values, or an empty one when there is no state to claim, and is called in both
        // cases.
        command({"EVAL", kClaimScript, "1", relayKey(m_options.node, connId), m_options.node},
                [this, loop, connId](RedisReply r) {
                    std::vector<std::string> fields;
                    for (size_t i = 0; i < r.size(); ++i) fields.push_back(r.element(i));
                    post(loop, [connId, fields = std::move(fields)](MatchLoop& l) { l.onRelayOrphaned(connId, fields); });
                });
        // The claim's callback runs later and holds its own copies of the loop and connection id,
        // so the relay can go now.
        it = m_relays.erase(it);
        ++relays;
    }
    ServerLog::info("match: node " + peer + " is gone: " + std::to_string(seats) + " seats and " +
                    std::to_string(relays) + " relays with it ended");
}

bool MatchNodeLink::reconnect() {
    std::string error;
    // Only the broken connection is opened again. If the second one fails, the first stays up and
    // the next attempt skips it.
    if (!m_commands.connected() && !m_commands.connect(m_options.address, kConnectTimeoutMs, error)) return false;
    if (!m_subscriber.connected()) {
        if (!m_subscriber.connect(m_options.address, kConnectTimeoutMs, error)) return false;
        // Sent without waiting for the answer. The confirmation arrives in run's subscriber loop,
        // which skips it because its first element is not "message".
        if (!m_subscriber.append({"SUBSCRIBE", "vd:to:" + m_options.node})) return false;
    }
    ServerLog::info("match: node " + m_options.node + " is back on Redis");
    m_up = true;
    return true;
}

void MatchNodeLink::run() {
    std::vector<Op> batch;
    while (m_running) {
        const int64_t now = steadyMs();
        if ((!m_commands.connected() || !m_subscriber.connected()) && now >= m_nextConnect) {
            // Replies owed on a broken connection never come: their requests get none.
            std::vector<std::function<void(RedisReply)>> owed(m_waiting.begin() + static_cast<long>(m_waitingHead),
                                                              m_waiting.end());
            m_waiting.clear();
            m_waitingHead = 0;
            for (auto& done : owed)
                if (done) done(RedisReply());
            if (!reconnect()) m_nextConnect = now + kRetryMs;
        }
        if (now >= m_nextBeat) {
            beat();
            // The minimum of 1 ms matters for an expiry below 3 ms, where the division gives 0 and
            // a beat would fall due in every round.
            m_nextBeat = now + std::max<int64_t>(1, m_options.heartbeatTtlMs / 3);
        }
        if (now >= m_nextCheck) {
            checkPeers();
            m_nextCheck = now + std::max<int64_t>(1, m_options.heartbeatTtlMs / 2);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Swapping keeps the lock short: loops can queue more while this batch is sent. batch
            // is empty at this point, so m_queue starts over empty.
            batch.swap(m_queue);
        }
        for (Op& op : batch) {
            if (op.local) {
                // Run at its place among the commands; openRelay depends on this order. No reply
                // is owed for it.
                op.local();
                continue;
            }
            if (m_commands.connected() && m_commands.append(op.args)) {
                // An empty callback takes a place too, since replies carry no id. Without it, the
                // reply to a PUBLISH would go to the callback of the EVAL sent after it.
                m_waiting.push_back(std::move(op.done));
            } else if (op.done) {
                op.done(RedisReply());
            }
        }
        batch.clear();
        // Replies in order; a callback may queue more work, taken on the next round.
        while (m_commands.connected() && m_waitingHead < m_waiting.size()) {
            RedisReply r = m_commands.read(false);
            if (!r) break;
            // The head index moves on instead of erasing from the front. The vector is emptied
            // below once all replies are in.
            auto done = std::move(m_waiting[m_waitingHead++]);
            if (done) done(std::move(r));
        }
        if (m_waitingHead == m_waiting.size()) {
            m_waiting.clear();
            m_waitingHead = 0;
        }
        const bool up = m_commands.connected() && m_subscriber.connected();
        // Logged on the change from up to down only, not in each round of an outage.
        if (m_up && !up)
            ServerLog::error("match: node " + m_options.node + " lost Redis: " + m_commands.lastError() +
                             m_subscriber.lastError());
        m_up = up;
        while (m_subscriber.connected()) {
            RedisReply r = m_subscriber.read(false);
            if (!r) break;
            // A published message comes as three elements: "message", the channel and the payload.
            if (r.size() == 3 && r.element(0) == "message") onMessage(r.element(2));
        }
        pollfd fds[3] = {{m_wake, POLLIN, 0},
                         {m_commands.fd(), static_cast<short>(m_waitingHead < m_waiting.size() ? POLLIN : 0), 0},
                         {m_subscriber.fd(), POLLIN, 0}};
        const int64_t next = std::min(m_nextBeat, m_nextCheck);
        // An event 1000 ms away still waits only 100, and an overdue one 0. The cap also lets the
        // loop notice a due reconnect, which is not part of next.
        const int timeout = static_cast<int>(std::clamp<int64_t>(next - steadyMs(), 0, 100));
        if (poll(fds, 3, timeout) > 0 && (fds[0].revents & POLLIN)) {
            // Reading sets the eventfd back to 0; otherwise poll would return at once from then
            // on. Work queued after the swap above leaves it set, so no wake-up is lost.
            uint64_t count = 0;
            if (read(m_wake, &count, sizeof count) < 0) count = 0;
        }
    }
}
