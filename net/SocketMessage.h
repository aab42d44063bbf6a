#pragma once

#include <cstddef>
#include <memory>

class SocketMessageQueue;

/// One message taken off the match connection, as the main thread gets it from the queue.
/// It keeps the block its body lies in alive, so the body stays valid while the handler runs
/// even if the handler clears the queue. Reused from one message to the next, it changes its
/// hold on a block only when the block changes, not for every message.
class SocketMessage {
public:
    enum class Kind { Data };

    Kind kind() const { return m_kind; }
    /// The body bytes, not followed by a zero byte.
    const char* data() const { return m_data; }
    std::size_t length() const { return m_length; }

private:
    friend class SocketMessageQueue;

    Kind m_kind = Kind::Data;
    const char* m_data = "";
    std::size_t m_length = 0;
    std::shared_ptr<const char[]> m_block;
};
