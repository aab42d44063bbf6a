#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    Result next(std::string_view& body) {
        std::size_t offset = 0;
        std::size_t length = 0;
        if (nextWhole(offset, length)) {
            body = std::string_view(m_buffer.get() + offset, length);
            return Result::Message;
        }
        return nextSlow(body);
    }

    /// Appends every body `next` would hand out without asking for more (it stops before a
    /// bad header, which the following `next` reports); returns how many. Same validity.
    std::size_t nextAll(std::vector<std::string_view>& bodies) {
        std::size_t taken = 0;
        for (;;) {
            std::size_t offset = 0;
            std::size_t length = 0;
            if (nextWhole(offset, length)) {
                bodies.emplace_back(m_buffer.get() + offset, length);
            } else {
                std::string_view body;
                if (nextSlow(body) != Result::Message) {
                    return taken;
                }
                bodies.push_back(body);
            }
            ++taken;
        }
    }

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
    // The frame header: five decimal digits (MatchFrame::kHeaderSize).
    static constexpr std::size_t kHeaderBytes = 5;

    // The common case of a burst, inline: a well-formed, non-empty frame is already whole.
    // Takes it and gives where its body lies; false (nothing taken) for anything else.
    bool nextWhole(std::size_t& offset, std::size_t& length) {
        const std::size_t available = m_end - m_begin;
        if (m_failed || available < kHeaderBytes) {
            return false;
        }
        const char* header = m_buffer.get() + m_begin;
        std::size_t n = 0;
        bool digits = true;
        for (std::size_t i = 0; i < kHeaderBytes; ++i) {
            const unsigned digit = static_cast<unsigned char>(header[i]) - unsigned{'0'};
            digits &= digit < 10;
            n = n * 10 + digit;
        }
        if (!digits || n == 0 || available - kHeaderBytes < n) {
            return false;
        }
        offset = m_begin + kHeaderBytes;
        length = n;
        m_begin = offset + n;
        return true;
    }
    Result nextSlow(std::string_view& body);
    void makeRoom(std::size_t room);

    std::shared_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    bool m_shared = false;  // someone else may still read m_buffer
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
    std::string m_error;
};
