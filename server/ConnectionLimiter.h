#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// Counts open connections in total and per peer address, so that no one peer (nor a crowd)
// takes every socket. Thread-safe.
class ConnectionLimiter {
public:
    // Held by a connection for its life; gives its place back when destroyed.
    class Slot {
    public:
        Slot(ConnectionLimiter& owner, std::string peer) : m_owner(owner), m_peer(std::move(peer)) {}
        ~Slot() { m_owner.release(m_peer); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        const std::string& peer() const { return m_peer; }

    private:
        ConnectionLimiter& m_owner;
        std::string m_peer;
    };

    ConnectionLimiter(size_t maxTotal, size_t maxPerPeer) : m_maxTotal(maxTotal), m_maxPerPeer(maxPerPeer) {}

    /// A slot for one more connection from `peer`, or null when either cap is reached;
    /// `reason` then says which.
    std::unique_ptr<Slot> admit(const std::string& peer, std::string& reason);
    size_t open() const;

private:
    void release(const std::string& peer);

    const size_t m_maxTotal;
    const size_t m_maxPerPeer;
    mutable std::mutex m_mutex;
    size_t m_total = 0;
    std::unordered_map<std::string, size_t> m_perPeer;
};
