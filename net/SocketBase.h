#pragma once

#include <mutex>

/// The socket lock and the closing of a descriptor, shared by the main thread and a
/// receive thread so that a socket is never closed twice or written after it closed.
class SocketBase {
public:
    SocketBase() = default;
    SocketBase(const SocketBase&) = delete;
    SocketBase& operator=(const SocketBase&) = delete;
    virtual ~SocketBase() = default;

    /// Shuts the socket down (waking a thread blocked reading it) and closes it, under the
    /// socket lock. Any thread.
    void closeConnect(int descriptor);

protected:
    std::mutex m_socketLock;
};
