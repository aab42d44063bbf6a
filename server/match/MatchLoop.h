#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/match/ClientMessage.h"
#include "server/match/MatchConnection.h"
#include "server/match/MatchLobby.h"
#include "server/match/MatchSettings.h"

class Database;
class DES;
class MatchDirectory;
class MatchNodeLink;
class MatchPeerCount;

// One event loop thread (epoll): its connections, its lobby with the rooms and timers of
// those connections, and an inbox through which other threads hand it connections. A room
// and both its players live on one loop, so room messages take no lock; only joins and
// rejoins consult the shared directory (see MatchDirectory for how players meet).
class MatchLoop : private MatchLobbyIo {
public:
    // What every loop of a server shares; owned by the server, outlives the loops.
    struct Shared {
        const MatchSettings* settings = nullptr;
        Database* db = nullptr;
        const DES* des = nullptr;
        MatchDirectory* directory = nullptr;
        MatchPeerCount* peers = nullptr;
        std::atomic<size_t>* open = nullptr;  // connections open over all loops
        std::function<int64_t()> clock;       // steady milliseconds, called on loop threads
        int64_t wallAtStart = 0, steadyAtStart = 0;
        std::vector<MatchLoop*> loops;
        /// Called on this loop's thread when a watched listener is ready.
        std::function<void(int listenFd, MatchRoom::Kind kind)> accept;
        const std::atomic<bool>* draining = nullptr;  // set once the server stops taking players
        MatchNodeLink* link = nullptr;  // null: players pair within this process
    };
    struct Counters {
        std::atomic<uint64_t> connections{0}, rooms{0}, waiting{0}, roomsFormed{0}, in{0}, out{0},
            dropped{0}, timers{0};
        // By game (0 quiz, 1 fly-flower), for the operator's page; written by this loop only.
        struct Game {
            std::atomic<uint64_t> connections{0}, rooms{0}, waiting{0}, started{0}, finished{0}, bots{0};
        };
        Game games[2];
        std::atomic<uint64_t> rejoins{0}, running{0};
        std::atomic<uint64_t> seats{0};   // players of other nodes seated here
        std::atomic<uint64_t> relays{0};  // connections here passed to a room on another node, open now
        std::atomic<bool> drainSeen{false};  // published after the counts of the turn that saw the drain
    };

    MatchLoop(int index, Shared& shared, uint32_t seed);
    ~MatchLoop() override;
    MatchLoop(const MatchLoop&) = delete;
    MatchLoop& operator=(const MatchLoop&) = delete;

    /// Creates the epoll set and the lobby; before start.
    bool open(std::string& error);
    /// Serves a listening socket from this loop; before start.
    void watchListener(int fd, MatchRoom::Kind kind);
    void start();
    /// Ends the thread. Safe to call twice.
    void stop();
    /// Closes every connection, the inbox's too; after every loop of the server stopped,
    /// since a running loop may still hand this one a connection.
    void closeAll();
    /// Takes a connection from any thread; it is served from this loop's next turn.
    void adopt(std::unique_ptr<MatchConnection> c);
    /// Makes the loop run its timers now. Any thread.
    void wake();
    const Counters& counters() const { return m_counters; }
    /// Runs `fn` on this loop's thread in its next turn. Any thread.
    void post(std::function<void()> fn);

    // What the node link posts (see MatchNodeLink); this loop's thread.
    void onLookedUp(int connId, const std::string& node);
    void onSought(int connId, MatchRoom::Kind kind, int band, const std::string& key, const std::string& entry);
    void onSeatOpened(int seat, const std::string& from, int relayId, MatchRoom::Kind kind, bool toWaiter,
                      const std::string& body);
    void onSeatMessage(int seat, const std::string& body);
    void onSeatGone(int seat);
    void onRelayOut(int connId, const std::string& body);
    void onRelayClosed(int connId);
    void onRelayDeclined(int connId);
    void onRelayOrphaned(int connId, const std::vector<std::string>& room);
    void answerHeldResult(MatchConnection& c, std::string_view body);

private:
    int64_t now() const { return m_shared.clock(); }
    void run();
    void takeInbox();
    void readFrom(MatchConnection& c);
    void deliver(MatchConnection& c, std::string_view body);
    void deliverCarried(MatchConnection& c);
    void handOver(int connId);
    void expireIdle(int64_t nowMs);
    void publishWaiting();
    void flushTouched();
    void flush(MatchConnection& c);
    void drop(int connId, const std::string& why);
    void closeNow(int connId);
    void updateInterest(MatchConnection& c);
    void touch(MatchConnection& c);
    MatchConnection* find(int connId);

    void send(int connId, const std::string& body) override;
    void closeAfterFlush(int connId) override;
    int64_t wallMillis(int64_t steadyMs) const override;
    bool waitElsewhere(int connId, MatchRoom::Kind kind) override;
    bool draining() const override;
    void publishTally();
    // Past one node.
    struct Seat {
        std::string from;
        int relayId = 0;
        MatchRoom::Kind kind = MatchRoom::Kind::Quiz;
        bool closing = false;
        bool dirty = false;     // replies went out: the room's state may have changed
        std::string published;  // the room state last written to Redis
        int64_t startedWall = 0;
    };
    struct Listed {
        int connId;
        MatchRoom::Kind kind;
        int band;
    };
    void deliverSeat(int seat, std::string_view body);
    // Hands the parsed message (m_msg) to the lobby, with its log line when those print.
    void handle(int connId, MatchRoom::Kind kind, int64_t nowMs);
    void openRelay(MatchConnection& c, const std::string& node, int targetLoop);
    void afterGreeting(const std::string& token);
    void seekIfWaiting(MatchConnection& c, std::string_view body);
    void sweepRemote();
    void publishRoom(int seat, Seat& s);
    int band(int connId) const;
    void countRelay(bool added);
    void countConnection(MatchRoom::Kind kind, bool added);

    int m_index;
    Shared& m_shared;
    uint32_t m_seed;
    std::unique_ptr<MatchLobby> m_lobby;
    std::unordered_map<int, std::unique_ptr<MatchConnection>> m_conns;
    std::vector<std::pair<int, MatchRoom::Kind>> m_listeners;
    int m_epoll = -1;
    int m_wake = -1;
    std::vector<char> m_readBuf;
    ClientMessage m_msg;         // reused for every message
    std::vector<int> m_touched;  // connections with output or a close pending
    std::vector<int> m_moving;   // connections to hand over at the end of the turn
    // (moment, connection): when to look again whether a connection waits or plays.
    using Check = std::pair<int64_t, int>;
    std::priority_queue<Check, std::vector<Check>, std::greater<Check>> m_checks;
    size_t m_published[2] = {0, 0};  // waiting counts as the directory knows them

    // The message being handled, for waitElsewhere.
    MatchConnection* m_current = nullptr;
    std::string_view m_currentBody;
    // While a message's log line is gathered: its connection and the first reply it got.
    bool m_logging = false;
    int m_logConn = 0;
    std::string m_logReply;
    bool m_arrivalPending = false;  // the current connection came for a reserved opponent

    std::unordered_map<int, Seat> m_seats;  // by seat id (negative), on this loop's lobby
    std::vector<Listed> m_listed;           // waiting here and listed in Redis
    std::vector<int> m_seatsClosing;
    std::vector<int> m_dirtySeats;

    std::mutex m_inboxMutex;
    std::vector<std::unique_ptr<MatchConnection>> m_inbox;
    std::vector<std::function<void()>> m_posted;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    Counters m_counters;
};
