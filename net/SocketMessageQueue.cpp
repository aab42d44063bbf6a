#include "net/SocketMessageQueue.h"

#include <utility>

namespace {

// Body slots a list keeps after it has been used up; a larger burst gives its storage back.
constexpr std::size_t kKeptBodies = 4096;

}  // namespace

void SocketMessageQueue::Side::reset() {
    bodies.clear();
    blocks.clear();
    next = 0;
    block = 0;
    blockEnd = 0;
    current = nullptr;
    if (bodies.capacity() > kKeptBodies) {
        bodies = std::vector<std::string_view>();
        blocks = std::vector<Block>();
    }
}

void SocketMessageQueue::append(std::shared_ptr<const char[]> block,
                                std::vector<std::string_view>& bodies, std::size_t count) {
    if (count > bodies.size()) {
        count = bodies.size();
    }
    if (count > 0) {
        bodies.resize(count);
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_incoming.bodies.empty()) {
            // The main thread keeps up: hand the list over instead of copying it.
            m_incoming.bodies.swap(bodies);
        } else {
            m_incoming.bodies.insert(m_incoming.bodies.end(), bodies.begin(), bodies.end());
        }
        m_incoming.blocks.push_back(Block{std::move(block), m_incoming.bodies.size()});
    }
    bodies.clear();
    if (bodies.capacity() > kKeptBodies) {
        bodies = std::vector<std::string_view>();
    }
}

bool SocketMessageQueue::nextBlock(SocketMessage& message) {
    Side& out = m_outgoing;
    if (out.blockEnd != 0) {
        // Used up (every block holds a message): a message still needing it holds it itself.
        out.blocks[out.block].storage.reset();
        ++out.block;
    }
    if (out.block == out.blocks.size()) {
        out.reset();
        {
            // One lock for everything the receive thread queued since the last swap.
            std::lock_guard<std::mutex> lock(m_lock);
            std::swap(out, m_incoming);
        }
        if (out.blocks.empty()) {
            message.m_block.reset();
            message.m_data = "";
            message.m_length = 0;
            return false;
        }
    }
    const Block& block = out.blocks[out.block];
    out.blockEnd = block.end;
    out.current = block.storage.get();
    return true;
}

void SocketMessageQueue::holdBlock(SocketMessage& message) {
    message.m_block = m_outgoing.blocks[m_outgoing.block].storage;
}

void SocketMessageQueue::clear() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_incoming.reset();
    }
    m_outgoing.reset();
}

std::size_t SocketMessageQueue::size() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_incoming.waiting() + m_outgoing.waiting();
}
