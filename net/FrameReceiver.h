#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/wire/MatchFrameReader.h"

class SocketMessageQueue;

/// Reads whole server-to-client frames from a socket through one buffer: a burst of
/// messages costs one read per buffer-full, not one per byte, and nothing is taken from
/// the buffer beyond the messages handed out.
///
/// Used by one thread at a time; does not own the descriptor.
class FrameReceiver {
public:
    enum class Status { Message, Closed, Failed };

    explicit FrameReceiver(int descriptor) : m_descriptor(descriptor) {}

    /// Blocks until at least one whole message, then puts it and every further message
    /// already whole in the buffer into `batch` (cleared first), in order. The bodies stay
    /// valid until the next call. Closed: the peer ended the stream (or the socket was shut
    /// down). Failed: a read error or a bad header; `error()` says which. A bad header after
    /// whole messages is reported by the call after the one that hands those out.
    Status receive(std::vector<std::string_view>& batch);

    /// Queues the first `count` bodies of the batch from the last `receive`, in order, and
    /// empties the batch. A batch that fills much of the buffer shares it (no copy); a few
    /// small messages are copied out, so messages that wait long never pin a whole buffer each.
    void queue(std::vector<std::string_view>& batch, std::size_t count, SocketMessageQueue& out);

    const std::string& error() const { return m_error; }
    /// Bytes of an unfinished message, e.g. when the peer closed in its middle.
    std::size_t buffered() const { return m_reader.buffered(); }
    /// Read calls made so far.
    uint64_t reads() const { return m_reads; }

private:
    int m_descriptor;
    MatchFrameReader m_reader;
    std::vector<std::string_view> m_copied;  // bodies moved into a copy, for `queue`
    std::string m_error;
    uint64_t m_reads = 0;
};
