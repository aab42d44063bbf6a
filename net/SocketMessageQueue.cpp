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
    nextBlock = 0;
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

bool SocketMessageQueue::refill(SocketMessage& message) {
    m_outgoing.reset();
    {
        // One lock for everything the receive thread queued since the last refill.
        std::lock_guard<std::mutex> lock(m_lock);
        std::swap(m_outgoing, m_incoming);
    }
    if (m_outgoing.waiting() > 0) {
        return true;
    }
    message.m_block.reset();
    message.m_data = "";
    message.m_length = 0;
    return false;
}

void SocketMessageQueue::leaveBlock(SocketMessage& message) {
    message.m_block = std::move(m_outgoing.blocks[m_outgoing.nextBlock].storage);
    ++m_outgoing.nextBlock;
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
