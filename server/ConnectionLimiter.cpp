/*
 * Places are counted under one mutex: admit() checks the total and then the peer's count before
 * raising both, and the Slot it hands out lowers them again through release().
 */
#include "server/ConnectionLimiter.h"

std::unique_ptr<ConnectionLimiter::Slot> ConnectionLimiter::admit(const std::string& peer, std::string& reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_total >= m_maxTotal) {
        reason = "total connection cap " + std::to_string(m_maxTotal);
        return nullptr;
    }
    size_t& mine = m_perPeer[peer];
    if (mine >= m_maxPerPeer) {
        reason = "per-peer connection cap " + std::to_string(m_maxPerPeer);
        return nullptr;
    }
    ++mine;
    ++m_total;
    return std::make_unique<Slot>(*this, peer);
}

size_t ConnectionLimiter::open() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}

void ConnectionLimiter::release(const std::string& peer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_total;
    auto it = m_perPeer.find(peer);
    // Erasing at zero keeps the map from growing with each peer that has come and gone.
    if (it != m_perPeer.end() && --it->second == 0) m_perPeer.erase(it);
}
