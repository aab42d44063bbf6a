#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/ops/MetricCounter.h"
#include "server/ops/MetricHistogram.h"

using MetricLabels = std::vector<std::pair<std::string, std::string>>;

// The named series of a process and their page in the Prometheus text format. Asking for a
// series takes a lock; callers ask once and keep the reference, which lives as long as the
// registry, so the hot paths only touch the counter itself.
class MetricsRegistry {
public:
    MetricCounter& counter(const std::string& name, const std::string& help,
                           const MetricLabels& labels = {});
    MetricHistogram& histogram(const std::string& name, const std::string& help,
                               const MetricLabels& labels, const std::vector<double>& bounds);
    /// A value read when the page is made (from counters kept elsewhere, sizes, memory).
    /// `kind` Counter for a value that only grows.
    enum class Kind { Gauge, Counter };
    void reading(const std::string& name, const std::string& help, const MetricLabels& labels,
                 Kind kind, std::function<double()> read);

    /// The page: one HELP and TYPE line per family, then its samples, families by name.
    std::string render() const;

private:
    struct Series {
        std::string labels;  // rendered, with braces, "" when none
        std::unique_ptr<MetricCounter> counter;
        std::unique_ptr<MetricHistogram> histogram;
        std::function<double()> read;
    };
    struct Family {
        std::string type;
        std::string help;
        std::map<std::string, Series> series;  // by rendered labels
    };
    Series& series(const std::string& name, const std::string& help, const char* type,
                   const MetricLabels& labels);

    mutable std::mutex m_mutex;
    std::map<std::string, Family> m_families;
};
