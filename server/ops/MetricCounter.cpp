/*
 * Deals cells from one process-wide sequence, so the seventeenth thread shares cell 0 with the
 * first.
 */
#include "server/ops/MetricCounter.h"

uint64_t MetricCounter::value() const {
    uint64_t total = 0;
    for (const Cell& c : m_cells) total += c.value.load(std::memory_order_relaxed);
    return total;
}

size_t MetricCounter::cellOfThisThread() {
    static std::atomic<size_t> s_next{0};
    thread_local const size_t cell = s_next.fetch_add(1, std::memory_order_relaxed) % kCells;
    return cell;
}
