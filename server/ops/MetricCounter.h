#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A count that many threads bump without a lock or a shared cache line: each thread adds to
// its own cell (relaxed), a reader sums the cells. Reads may miss adds in flight, never lose them.
class MetricCounter {
public:
    static constexpr size_t kCells = 16;

    void add(uint64_t n = 1) {
        m_cells[cellOfThisThread()].value.fetch_add(n, std::memory_order_relaxed);
    }
    uint64_t value() const;

    /// The cell this thread writes to; threads are dealt cells round-robin as they first ask.
    static size_t cellOfThisThread();

private:
    struct alignas(64) Cell {
        std::atomic<uint64_t> value{0};
    };
    Cell m_cells[kCells];
};
