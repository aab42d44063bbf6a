#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "net/SocketMessage.h"
#include "net/wire/MatchFrameReader.h"

/// Reads whole server-to-client frames from a socket through one buffer: a burst of
/// messages costs one read per buffer-full, not one per byte, and nothing is taken from
/// the buffer beyond the message handed out.
///
/// Used by one thread at a time; does not own the descriptor.
class FrameReceiver {
public:
    enum class Status { Message, Closed, Failed };

    explicit FrameReceiver(int descriptor) : m_descriptor(descriptor) {}

    /// Blocks until the next whole message. On Message, `body` stays valid until a later
    /// call has to read (bodies taken with `nextBuffered` in between stay valid too). Closed: the peer ended the stream (or the socket was shut down). Failed: a read
    /// error or a bad header; `error()` says which.
    Status next(std::string_view& body);

    /// The next message when it is already whole in the buffer; never reads. False when it
    /// is not (including a bad header, which the following `next` reports).
    bool nextBuffered(std::string_view& body) {
        return m_reader.next(body) == MatchFrameReader::Result::Message;
    }
    /// Appends every message already whole in the buffer, as repeated `nextBuffered` would.
    void takeBuffered(std::vector<std::string_view>& bodies) { m_reader.nextAll(bodies); }

    /// Queue messages of the first `count` bodies handed out since the last read, appended
    /// to `out`. A burst that fills much of the buffer shares it (no copy); a few small
    /// messages are copied out, so messages that wait long never pin a whole buffer each.
    void toMessages(const std::vector<std::string_view>& bodies, std::size_t count,
                    std::deque<SocketMessage>& out);

    const std::string& error() const { return m_error; }
    /// Bytes of an unfinished message, e.g. when the peer closed in its middle.
    std::size_t buffered() const { return m_reader.buffered(); }
    /// Read calls made so far.
    uint64_t reads() const { return m_reads; }

private:
    int m_descriptor;
    MatchFrameReader m_reader;
    std::string m_error;
    uint64_t m_reads = 0;
};
