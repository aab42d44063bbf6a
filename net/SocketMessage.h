#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

/// One message taken off the match connection, waiting in the queue for the main thread.
/// Messages that arrived in one read share one immutable block, so a burst costs one
/// allocation rather than one per message; each message keeps its block alive.
class SocketMessage {
public:
    enum class Kind { Data };

    SocketMessage() = default;
    /// A message with its own copy of the body.
    SocketMessage(Kind kind, std::string_view body)
        : m_kind(kind), m_block(copyOf(body)), m_length(body.size()) {}
    /// A message whose body is `length` bytes at `offset` in a shared block.
    SocketMessage(Kind kind, std::shared_ptr<const char[]> block, std::size_t offset,
                  std::size_t length)
        : m_kind(kind), m_block(std::move(block)), m_offset(offset), m_length(length) {}

    Kind kind() const { return m_kind; }
    /// The body bytes, not followed by a zero byte.
    const char* data() const { return m_block ? m_block.get() + m_offset : ""; }
    std::size_t length() const { return m_length; }

private:
    static std::shared_ptr<const char[]> copyOf(std::string_view body) {
        std::shared_ptr<char[]> block(new char[body.size() > 0 ? body.size() : 1]);
        std::memcpy(block.get(), body.data(), body.size());
        return block;
    }

    Kind m_kind = Kind::Data;
    std::shared_ptr<const char[]> m_block;
    std::size_t m_offset = 0;
    std::size_t m_length = 0;
};
