/*
 * Keeps, under one mutex, the loop of each player token and the waiting count per loop and kind,
 * with the reservations made against that count. offer either reserves a player on another loop or
 * records a new one here, arrived takes the reservation back, and publish corrects the count
 * alone.
 */
#include "server/match/MatchDirectory.h"

MatchDirectory::MatchDirectory(int loops) : m_slots(static_cast<size_t>(loops)) {}

int MatchDirectory::home(const std::string& token) const {
    if (token.empty()) return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_homes.find(token);
    return it == m_homes.end() ? -1 : it->second;
}

void MatchDirectory::setHome(const std::string& token, int loop) {
    if (token.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_homes[token] = loop;
}

int MatchDirectory::offer(int loop, MatchRoom::Kind kind, size_t waitingHere) {
    const int k = index(kind);
    const int n = static_cast<int>(m_slots.size());
    std::lock_guard<std::mutex> lock(m_mutex);
    // Starts at the next loop and leaves out its own: of four loops, loop 2 tries 3, 0 and 1.
    for (int step = 1; step < n; ++step) {
        const int other = (loop + step) % n;
        Slot& s = m_slots[static_cast<size_t>(other)][static_cast<size_t>(k)];
        // Two waiting with one inflight leaves one player to reserve.
        if (s.waiting > s.inflight) {
            ++s.inflight;
            return other;
        }
    }
    m_slots[static_cast<size_t>(loop)][static_cast<size_t>(k)].waiting = waitingHere + 1;
    return -1;
}

void MatchDirectory::publish(int loop, MatchRoom::Kind kind, size_t waiting) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slots[static_cast<size_t>(loop)][static_cast<size_t>(index(kind))].waiting = waiting;
}

void MatchDirectory::arrived(int loop, MatchRoom::Kind kind, size_t waiting) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Slot& s = m_slots[static_cast<size_t>(loop)][static_cast<size_t>(index(kind))];
    if (s.inflight > 0) --s.inflight;
    s.waiting = waiting;
}
