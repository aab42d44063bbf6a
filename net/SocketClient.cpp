#include "net/SocketClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "net/FrameReceiver.h"
#include "net/MatchLog.h"

std::atomic<int> SocketClient::s_receivers{0};
SocketClient::MessageHandler SocketClient::s_observer;

void SocketClient::setDeliveryObserver(MessageHandler observer) { s_observer = std::move(observer); }

namespace {

std::string errorText(int error) {
    char buffer[128];
    // The GNU form returns the text, possibly not in the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

SocketClient* SocketClient::construct() {
    static SocketClient* const s_instance = new SocketClient();
    return s_instance;
}

bool SocketClient::initClient() {
    clear();
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        matchLog("cannot create the match socket: %s", errorText(errno).c_str());
        return false;
    }
    m_connection = std::make_shared<Connection>();
    m_connection->descriptor = descriptor;
    vd::Director::getInstance()->getScheduler()->scheduleUpdate(this, 0,
                                                                [this](float dt) { update(dt); });
    return true;
}

bool SocketClient::connectServer(const std::string& host, int port) {
    if (!initClient()) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        matchLog("match server address \"%s\" port %d is not a dotted IPv4 address and port",
                 host.c_str(), port);
        endConnection(*m_connection);
        m_connection.reset();
        return false;
    }
    if (::connect(m_connection->descriptor, reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) != 0) {
        matchLog("cannot connect to the match server %s:%d: %s", host.c_str(), port,
                 errorText(errno).c_str());
        endConnection(*m_connection);
        m_connection.reset();
        return false;
    }
    m_connection->reading = true;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_connection->stopAfter = m_exit ? 1 : kNoStop;
    }
    s_receivers.fetch_add(1);
    try {
        std::thread(&SocketClient::recvMessage, this, m_connection).detach();
    } catch (const std::system_error& error) {
        s_receivers.fetch_sub(1);
        matchLog("cannot start the match receive thread: %s", error.what());
        m_connection->reading = false;
        endConnection(*m_connection);
        m_connection.reset();
        return false;
    }
    return true;
}

void SocketClient::endConnection(Connection& connection) {
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        if (!connection.open) {
            return;
        }
        connection.open = false;
    }
    closeConnect(connection.descriptor);
}

void SocketClient::sendMessage(const char* bytes, int length) {
    if (!m_connection || length <= 0 || bytes == nullptr) {
        return;
    }
    // The lock keeps the receive thread from closing the descriptor under the write.
    std::lock_guard<std::mutex> lock(m_socketLock);
    if (!m_connection->open) {
        return;
    }
    std::size_t sent = 0;
    const auto total = static_cast<std::size_t>(length);
    while (sent < total) {
        // MSG_NOSIGNAL: a peer that went away must not kill the process with SIGPIPE.
        const ssize_t n = ::send(m_connection->descriptor, bytes + sent, total - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            matchLog("send error!");
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void SocketClient::clear() {
    if (m_connection) {
        Connection& connection = *m_connection;
        if (connection.reading) {
            // The receive thread closes its own descriptor when the shutdown wakes it, so the
            // number cannot be reused by a new socket while that thread still reads it.
            std::lock_guard<std::mutex> lock(m_socketLock);
            if (connection.open) {
                ::shutdown(connection.descriptor, SHUT_RDWR);
            }
        } else {
            endConnection(connection);
        }
        std::lock_guard<std::mutex> lock(m_queueLock);
        connection.live = false;
    }
    m_connection.reset();
    // Nothing is queued after this: the receive thread sees `live` under the queue lock.
    m_queue.clear();
    if (!m_inHandler) {
        m_delivering = SocketMessage();  // lets go of its block
    }
    vd::Director::getInstance()->getScheduler()->unscheduleUpdate(this);
}

void SocketClient::setExitFlag(bool exit) {
    m_exit = exit;
    if (m_connection) {
        // Counting from what the thread has taken so far, rather than having it test a flag
        // between messages, so the next message is never lost to the timing of the two threads.
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_connection->stopAfter = exit ? m_connection->taken + 1 : kNoStop;
    }
}

void SocketClient::setLostHandler(LostHandler handler) { m_lostHandler = std::move(handler); }

void SocketClient::markLost(Connection& connection) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (connection.live) connection.lost = true;
}

void SocketClient::reportLoss() {
    if (!m_connection || m_connection->lostReported) return;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (!m_connection->lost) return;
    }
    m_connection->lostReported = true;
    if (m_lostHandler) {
        const LostHandler handler = m_lostHandler;
        handler();
    }
}

void SocketClient::setMessageHandler(MessageHandler handler) {
    m_handler = std::move(handler);
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_hasHandler = static_cast<bool>(m_handler);
}

bool SocketClient::isConnected() {
    if (!m_connection) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_socketLock);
    return m_connection->open;
}

std::size_t SocketClient::queuedMessages() const {
    return m_queue.size();
}

void SocketClient::update(float /*dt*/) {
    // The message stays held while the handler runs, even if the handler clears the queue.
    if (!m_queue.take(m_delivering)) {
        reportLoss();
        return;
    }
    if (s_observer) s_observer(m_delivering.data(), m_delivering.length());
    if (m_delivering.kind() == SocketMessage::Kind::Data && m_handler) {
        // A copy: the handler may install another screen's handler while it runs.
        const MessageHandler handler = m_handler;
        m_inHandler = true;
        handler(m_delivering.data(), m_delivering.length());
        m_inHandler = false;
    }
}

bool SocketClient::queueBatch(Connection& connection, FrameReceiver& receiver,
                              std::vector<std::string_view>& bodies) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!connection.live) {
        return false;
    }
    // Messages past the one the exit flag lets through are neither counted nor queued.
    const uint64_t room = connection.stopAfter - connection.taken;
    const auto count = static_cast<std::size_t>(std::min<uint64_t>(bodies.size(), room));
    connection.taken += count;
    if (m_hasHandler) {
        receiver.queue(bodies, count, m_queue);
    }
    return connection.taken < connection.stopAfter;
}

bool SocketClient::isCleared(const Connection& connection) const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return !connection.live;
}

void SocketClient::recvMessage(std::shared_ptr<Connection> connection) {
    FrameReceiver receiver(connection->descriptor);
    std::vector<std::string_view> batch;
    for (;;) {
        const FrameReceiver::Status status = receiver.receive(batch);
        if (status != FrameReceiver::Status::Message && isCleared(*connection)) {
            break;  // our own shutdown woke the read: nothing to report
        }
        if (status == FrameReceiver::Status::Closed) {
            if (receiver.buffered() > 0) {
                matchLog("match server closed the connection in the middle of a message");
            }
            markLost(*connection);
            break;
        }
        if (status == FrameReceiver::Status::Failed) {
            matchLog("match connection: %s; closing it", receiver.error().c_str());
            markLost(*connection);
            break;
        }
        if (!queueBatch(*connection, receiver, batch)) {
            break;
        }
    }
    endConnection(*connection);
    s_receivers.fetch_sub(1);
}
