#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

/// Cuts a server-to-client byte stream into message bodies. Feed it chunks of any size, then
/// call `next` until it asks for more. Empty frames ("00000") are skipped. A header that is
/// not five ASCII digits puts the reader into a permanent error state: the stream cannot be
/// resynchronised, so the connection should be dropped.
///
/// Not thread-safe; one reader per stream.
class MatchFrameReader {
public:
    enum class Result { Message, NeedMore, Error };

    /// Size of a direct read that `prepare` always makes room for.
    static constexpr std::size_t kReadChunk = 64 * 1024;

    /// Copies received bytes into the reader.
    void feed(const char* data, std::size_t length);

    /// Room for reading straight into the reader (saves a copy): returns a pointer to at
    /// least `kReadChunk` free bytes and stores the room in `capacity`; follow with `commit`.
    char* prepare(std::size_t& capacity);
    /// Marks `length` bytes after the pointer from `prepare` as received.
    void commit(std::size_t length);

    /// Takes the next whole body. On Message, `body` points into the reader and stays valid
    /// until the next call of `feed` or `prepare` (later calls of `next` do not move it).
    Result next(std::string_view& body);

    /// The storage the bodies from `next` point into. Holding it keeps those bodies valid
    /// after later calls: once it has been taken, the reader never writes over it again but
    /// moves on to new storage when it needs room.
    std::shared_ptr<const char[]> sharedBuffer();

    bool failed() const { return m_failed; }
    /// What was wrong with the stream, for a log line; "" while not failed.
    const std::string& error() const { return m_error; }
    /// Bytes received but not yet handed out (part of the next message).
    std::size_t buffered() const { return m_end - m_begin; }

private:
    void makeRoom(std::size_t room);

    std::shared_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    bool m_shared = false;  // someone else may still read m_buffer
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
    std::string m_error;
};
