#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/match/MatchRoom.h"
#include "server/redis/RedisAddress.h"
#include "server/redis/RedisConnection.h"

class MatchDirectory;
class MatchLoop;

// A match node's line to the other nodes, through Redis: its heartbeat, the waiting queues
// (one per game and dan band), the directory of where each player's room is, and the
// messages between a player's connection on one node and the room on another.
//
// A room runs on one node. A player whose connection is on another node is a seat there
// (a negative connection id in the room's loop) and a relay here: the relay passes every
// message the client sends to the seat, and the seat every reply back, over each node's
// channel. All Redis I/O runs on this object's own thread, so the event loops only queue
// requests (one lock, no waiting on Redis) and get the answers posted back to them.
//
// Node death: each node renews a key with a short expiry. A node checks the nodes it has
// seats or relays with; once a key is gone, the seats of that node are disconnected (the
// room plays on as when a player leaves) and the relays to it end their match from the
// room's last snapshot, claimed in Redis so that it is settled once.
class MatchNodeLink {
public:
    struct Options {
        RedisAddress address;
        std::string node;
        int64_t heartbeatTtlMs = 3000;
        int64_t playerTtlMs = 900000;  // a player's room entry: the longest a room can live
    };

    MatchNodeLink(Options options, MatchDirectory& directory, const std::vector<MatchLoop*>& loops);
    ~MatchNodeLink();
    MatchNodeLink(const MatchNodeLink&) = delete;
    MatchNodeLink& operator=(const MatchNodeLink&) = delete;

    /// Connects both Redis connections, beats once and starts the thread. False with a reason.
    bool start(std::string& error);
    /// Ends the thread; requests still queued are dropped, as they would be in a crash.
    void stop();
    const std::string& node() const { return m_options.node; }

    // Requests from the loops; any thread. Answers are posted to loop `loop`.
    /// Where the room of the player with this token is: MatchLoop::onLookedUp with the node
    /// (empty when none or when that node is gone).
    void lookup(const std::string& token, int loop, int connId);
    /// Takes a player of another live node from the queues of `kind` (own band first), or
    /// lists this one: MatchLoop::onSought with the queue and entry taken, or "" when listed.
    void seek(MatchRoom::Kind kind, int band, int loop, int connId);
    /// The listed player stopped waiting.
    void unlist(MatchRoom::Kind kind, int band, int loop, int connId);
    /// An entry taken from queue `key` that is not needed after all goes back to its head.
    void relist(const std::string& key, const std::string& entry);
    /// This node holds the player's room (or waiting place) from now on.
    void claimPlayer(const std::string& token);

    /// The connection's messages go to the room on `node` from now on: to the loop
    /// `targetLoop` where its opponent waits, or (-1) to the player's home loop there.
    void openRelay(const std::string& node, int loop, int connId, MatchRoom::Kind kind, int targetLoop,
                   const std::string& greeting);
    void forward(const std::string& node, int connId, const std::string& body);
    /// The relayed client disconnected.
    void relayGone(const std::string& node, int connId);
    /// A reply of the room to a seat's client.
    void toRelay(const std::string& node, int relayId, const std::string& body);
    /// The room closes the seat's client once its replies are out.
    void closeRelay(const std::string& node, int relayId);
    /// The room's node has no running match for a relayed join: the relay's node pairs it.
    void declineRelay(const std::string& node, int relayId);
    /// The seat is gone from its loop.
    void seatClosed(int seat);
    /// The state of a room with seats, for the relays' nodes should this one die.
    void publishRoom(int roomId, const std::vector<std::string>& fields,
                     const std::vector<std::pair<std::string, int>>& relays);

    /// The key of a waiting entry, and the parts of one.
    std::string entry(int loop, int connId) const;
    static bool parseEntry(const std::string& entry, std::string& node, int& loop, int& connId);

private:
    struct Op {
        std::vector<std::string> args;            // a Redis command, or
        std::function<void()> local;              // work on this thread, in order with the commands
        std::function<void(RedisReply)> done;     // on the reply (may be empty)
    };
    struct Seat {
        std::string from;
        int relayId = 0;
        int loop = 0;
    };
    struct Relay {
        std::string node;
        int loop = 0;
    };

    void run();
    void push(Op op);
    void command(std::vector<std::string> args, std::function<void(RedisReply)> done = nullptr);
    void publish(const std::string& node, const std::string& payload);
    void onMessage(const std::string& payload);
    void beat();
    void checkPeers();
    void peerDied(const std::string& peer);
    bool reconnect();
    std::string waitKey(MatchRoom::Kind kind, int band) const;
    std::string roomKey(const std::string& node, int roomId) const;
    std::string relayKey(const std::string& node, int relayId) const;
    void post(int loop, std::function<void(MatchLoop&)> fn);

    Options m_options;
    std::string m_instance;  // this process's heartbeat value: a node restarted under the same name differs
    MatchDirectory& m_directory;
    const std::vector<MatchLoop*>& m_loops;
    RedisConnection m_commands;
    RedisConnection m_subscriber;
    std::vector<std::function<void(RedisReply)>> m_waiting;  // callbacks of commands sent, in order
    size_t m_waitingHead = 0;

    // Thread of the link only.
    std::unordered_map<std::string, int> m_seatIds;  // "from\nrelayId" -> seat
    std::unordered_map<int, Seat> m_seats;
    std::unordered_map<int, Relay> m_relays;         // by connection id here
    int m_nextSeat = -1;
    std::unordered_map<std::string, std::string> m_peerInstances;  // as first seen
    int64_t m_nextBeat = 0, m_nextCheck = 0, m_nextConnect = 0;
    bool m_up = true;

    std::mutex m_mutex;
    std::vector<Op> m_queue;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};
