#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "net/SocketMessage.h"

/// The queue between a match receive thread and the main thread. Messages read together lie
/// in one block with one reference count for the whole block, not one per message, and the
/// body lists change hands between the two threads instead of being copied or reallocated,
/// so queueing or taking a message touches no atomic count and allocates nothing.
///
/// `append` runs on the receive thread; `take`, `clear` and `size` on the main thread only.
class SocketMessageQueue {
public:
    /// Queues the first `count` of `bodies`, in order; they all lie in `block`. Leaves
    /// `bodies` empty, possibly with storage the queue gave back.
    void append(std::shared_ptr<const char[]> block, std::vector<std::string_view>& bodies,
                std::size_t count);

    /// Takes the oldest message into `message`, which holds its block from then on. False
    /// when none waits; `message` then lets go of its block.
    bool take(SocketMessage& message) {
        Side& out = m_outgoing;
        if (out.next == out.blockEnd && !nextBlock(message)) {
            return false;
        }
        const std::string_view body = out.bodies[out.next++];
        message.m_data = body.data();
        message.m_length = body.size();
        if (message.m_block.get() != out.current) {
            holdBlock(message);  // the first message the message takes from this block
        }
        return true;
    }

    /// Drops every waiting message. A message already taken stays valid.
    void clear();

    /// Messages waiting.
    std::size_t size() const;

private:
    struct Block {
        std::shared_ptr<const char[]> storage;
        std::size_t end = 0;  // index in the side's bodies past the block's last message
    };
    // The messages of one side, oldest first, and the blocks they lie in.
    struct Side {
        std::vector<std::string_view> bodies;
        std::vector<Block> blocks;
        std::size_t next = 0;           // the body `take` hands out next
        std::size_t block = 0;          // the block `take` is in
        std::size_t blockEnd = 0;       // that block's end; 0 until `take` comes to a block
        const char* current = nullptr;  // that block's storage

        std::size_t waiting() const { return bodies.size() - next; }
        void reset();
    };

    // Every message before `blockEnd` is taken: lets go of that block and comes to the next,
    // swapping in what the receive thread queued when this side is used up. False when
    // nothing waits; `message` then lets go of its block.
    bool nextBlock(SocketMessage& message);
    // Makes `message` hold the block `take` is in.
    void holdBlock(SocketMessage& message);

    mutable std::mutex m_lock;
    Side m_incoming;  // under m_lock: what the receive thread appends to
    Side m_outgoing;  // main thread only: what `take` hands out
};
