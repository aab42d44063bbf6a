#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "server/ops/MetricCounter.h"

// A distribution of observed values over fixed upper bounds, kept like MetricCounter: one
// row of buckets per cell, summed on read. Values are recorded in millionths (microseconds for
// times) so that the sum stays an integer.
class MetricHistogram {
public:
    /// `bounds` ascending, in the unit the page shows (seconds for times); at most kMaxBuckets.
    explicit MetricHistogram(std::vector<double> bounds);

    static constexpr size_t kMaxBuckets = 15;

    /// Records one value given in millionths of the page's unit.
    void observeMillionths(uint64_t value);

    struct Snapshot {
        std::vector<double> bounds;
        std::vector<uint64_t> cumulative;  // per bound, then +Inf (the count)
        double sum = 0;
    };
    Snapshot snapshot() const;

    /// Bounds for request and commit times: 100 us to 10 s.
    static std::vector<double> timeBounds();
    /// Bounds for counts of things (batch sizes): 1 to 1024.
    static std::vector<double> sizeBounds();

private:
    struct alignas(64) Row {
        std::atomic<uint64_t> buckets[kMaxBuckets + 1];  // the last is past every bound
        std::atomic<uint64_t> sum{0};
        Row() {
            for (auto& b : buckets) b.store(0, std::memory_order_relaxed);
        }
    };
    std::vector<double> m_bounds;
    std::vector<uint64_t> m_limits;  // bounds in millionths
    Row m_rows[MetricCounter::kCells];
};
