#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/SocketBase.h"
#include "net/SocketMessage.h"
#include "net/SocketMessageQueue.h"

class FrameReceiver;

/// The one match server connection of the process. The receive thread of a connection cuts
/// the incoming stream into messages and queues them; the per-frame step hands at most one
/// queued message per frame to the message handler on the main thread.
///
/// Everything here is main thread only, except the receive thread's own work. Each
/// connection has its own receive thread bound to its own socket, so a thread of an earlier
/// connection never reads from a later one, and nothing it read is delivered after `clear`.
class SocketClient : public SocketBase {
public:
    /// Called with the body bytes (no terminating zero) and their count.
    using MessageHandler = std::function<void(const char* bytes, std::size_t length)>;

    /// The single instance, created on first use and never destroyed.
    static SocketClient* construct();

    /// Connects to a dotted-decimal IPv4 address (no name lookup), blocking until the
    /// connection is made or refused, and starts its receive thread. True on success.
    bool connectServer(const std::string& host, int port);
    /// A fresh socket and the per-frame delivery step; called by connectServer.
    bool initClient();
    /// Writes the bytes with a blocking write. Does nothing without a socket or for a
    /// length that is not positive; logs "send error!" when the write fails.
    void sendMessage(const char* bytes, int length);
    /// Closes the socket, drops queued messages and stops delivery. The handler and the
    /// exit flag stay as they are.
    void clear();
    void destroy() { clear(); }

    /// The handler of delivered messages; the screen that owns the match traffic installs
    /// its own. May be replaced from inside the handler.
    void setMessageHandler(MessageHandler handler);
    /// Called once on the main thread when the server ends the connection or it fails,
    /// after every message read before that was delivered; never for our own `clear` or
    /// the stop after the exit flag. May be replaced from inside the handler.
    using LostHandler = std::function<void()>;
    void setLostHandler(LostHandler handler);
    /// Whether a handler is installed (what arrives without one is dropped).
    bool hasMessageHandler() const { return static_cast<bool>(m_handler); }
    /// When set, the receive thread stops after exactly one more message (the server's
    /// "end"), however far it has got with reading when the flag is set.
    void setExitFlag(bool exit);
    bool getExitFlag() const { return m_exit; }

    /// A socket is open (connected or about to be).
    bool isConnected();
    /// Sees every message just before the handler does (the scenario runner's log). Main
    /// thread only; an empty function removes it.
    static void setDeliveryObserver(MessageHandler observer);

    /// Messages waiting for delivery; lets tests wait for the receive thread.
    std::size_t queuedMessages() const;
    /// Receive threads still running, over all connections.
    static int activeReceivers() { return s_receivers.load(); }

    /// The per-frame delivery step. Runs on the main thread from the scheduler.
    void update(float dt);

private:
    struct Connection {
        int descriptor = 0;
        bool reading = false;  // a receive thread owns the descriptor's closing
        bool open = true;      // under the socket lock
        bool live = true;      // under the queue lock: false once cleared
        // Under the queue lock: messages taken off the stream, and the count after which
        // the thread stops (set by the exit flag).
        uint64_t taken = 0;
        uint64_t stopAfter = kNoStop;
        bool lost = false;          // under the queue lock: the peer ended it or it failed
        bool lostReported = false;  // main thread only
    };
    static constexpr uint64_t kNoStop = ~uint64_t{0};

    SocketClient() = default;

    /// Body of the receive thread of one connection.
    void recvMessage(std::shared_ptr<Connection> connection);
    void endConnection(Connection& connection);
    bool isCleared(const Connection& connection) const;
    void markLost(Connection& connection);
    /// Tells the lost handler once the connection is lost and nothing is left to deliver.
    void reportLoss();
    /// Queues bodies read together, in order, and empties `bodies`. False when the thread
    /// must stop: the connection was cleared or the message after the exit flag was taken.
    bool queueBatch(Connection& connection, FrameReceiver& receiver,
                    std::vector<std::string_view>& bodies);

    std::shared_ptr<Connection> m_connection;  // main thread only
    MessageHandler m_handler;                  // main thread only
    LostHandler m_lostHandler;                 // main thread only
    bool m_exit = false;  // main thread only; the receive thread sees stopAfter

    // Orders queueing against `clear` and the exit flag; taken before the queue's own lock.
    mutable std::mutex m_queueLock;
    bool m_hasHandler = false;  // under the queue lock
    SocketMessageQueue m_queue;
    SocketMessage m_delivering;  // main thread only: the message last handed out
    bool m_inHandler = false;    // main thread only

    static std::atomic<int> s_receivers;
    static MessageHandler s_observer;  // main thread only
};
