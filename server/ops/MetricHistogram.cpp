/*
 * Sorts values into buckets, each thread writing to the row of its MetricCounter cell, and adds up
 * the rows when a snapshot is taken. Bounds are kept twice: as given for the snapshot, and as
 * whole millionths for comparing with observed values.
 */
#include "server/ops/MetricHistogram.h"

#include <algorithm>
#include <cmath>

MetricHistogram::MetricHistogram(std::vector<double> bounds) : m_bounds(std::move(bounds)) {
    if (m_bounds.size() > kMaxBuckets) m_bounds.resize(kMaxBuckets);
    for (double b : m_bounds) m_limits.push_back(static_cast<uint64_t>(std::llround(b * 1e6)));
}

void MetricHistogram::observeMillionths(uint64_t value) {
    Row& row = m_rows[MetricCounter::cellOfThisThread()];
    // The bounds must ascend for this search, and each includes its own value: with bounds 1 and
    // 2, 2000000 lands in bucket 1 and 2000001 in bucket 2, past the last bound.
    const size_t bucket = static_cast<size_t>(
        std::lower_bound(m_limits.begin(), m_limits.end(), value) - m_limits.begin());
    row.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    row.sum.fetch_add(value, std::memory_order_relaxed);
}

MetricHistogram::Snapshot MetricHistogram::snapshot() const {
    Snapshot s;
    s.bounds = m_bounds;
    std::vector<uint64_t> counts(m_bounds.size() + 1, 0);
    uint64_t sum = 0;
    for (const Row& row : m_rows) {
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] += row.buckets[i].load(std::memory_order_relaxed);
        sum += row.sum.load(std::memory_order_relaxed);
    }
    uint64_t running = 0;
    // Counts 3, 0, 2 become 3, 3, 5, so the last entry is the total.
    for (uint64_t c : counts) s.cumulative.push_back(running += c);
    s.sum = static_cast<double>(sum) / 1e6;
    return s;
}

std::vector<double> MetricHistogram::timeBounds() {
    return {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
            0.05,   0.1,     0.25,   0.5,   1,      2.5,   10};
}

std::vector<double> MetricHistogram::sizeBounds() {
    return {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
}
