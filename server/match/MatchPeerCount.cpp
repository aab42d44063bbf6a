/*
 * Keeps one count per address under a mutex; each successful take needs one release, which drops
 * the entry at zero.
 */
#include "server/match/MatchPeerCount.h"

bool MatchPeerCount::take(uint32_t address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t& n = m_open[address];
    if (n >= m_max) return false;
    ++n;
    return true;
}

void MatchPeerCount::release(uint32_t address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_open.find(address);
    if (it == m_open.end()) return;
    if (--it->second == 0) m_open.erase(it);
}
