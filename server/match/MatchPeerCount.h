#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

// Open connections per peer address, taken at accept and given back at close (on any
// loop), so that one address cannot hold every place.
class MatchPeerCount {
public:
    explicit MatchPeerCount(size_t maxPerAddress) : m_max(maxPerAddress) {}

    /// False (and nothing taken) when the address already holds its share.
    bool take(uint32_t address);
    void release(uint32_t address);

private:
    size_t m_max;
    std::mutex m_mutex;
    std::unordered_map<uint32_t, size_t> m_open;
};
