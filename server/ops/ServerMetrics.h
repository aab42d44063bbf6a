#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/ops/MetricsRegistry.h"

class Database;
class HttpFront;
class MatchServer;
class Router;

// The series the server shows an operator, by name (the README lists them). Counts on the
// request path are per-thread cells; the rest are read from the parts when the page is made.
class ServerMetrics {
public:
    ServerMetrics();

    /// A series per registered request kind, and one per path for the unknown; before the
    /// server takes requests, since requestDone reads them without a lock.
    void addRoutes(const Router& router);
    void watchDatabase(Database& db);
    void watchHttp(const HttpFront& http);
    /// The match server must outlive the page (stop the endpoint first).
    void watchMatch(const MatchServer& match);

    /// One answered request; a refused one (status 400 and up, or a state other than
    /// success) is also counted by reason. Lock-free but for the first refusal of a reason.
    void requestDone(const std::string& path, const std::string& type, int status,
                     const std::string& state, int64_t micros);

    std::string page() const { return m_registry.render(); }
    MetricsRegistry& registry() { return m_registry; }

    /// Resident memory of this process in bytes, from /proc/self/statm; 0 when unreadable.
    static double residentBytes();

private:
    struct Refusal {
        std::string reason;
        MetricCounter* count = nullptr;
    };
    struct RequestSeries {
        static constexpr size_t kReasons =
            8;             // a type refuses for a few reasons; more go through the lock
        std::string type;  // the label: a registered type or "unknown", never a client's text
        MetricCounter* count = nullptr;
        MetricHistogram* seconds = nullptr;
        std::unique_ptr<std::atomic<const Refusal*>[]>
            reasons;  // filled front to back, never emptied
    };
    RequestSeries& seriesFor(const std::string& path, const std::string& type);
    MetricCounter& refusalCounter(RequestSeries& series, const std::string& reason);

    MetricsRegistry m_registry;
    std::unordered_map<std::string, RequestSeries>
        m_requests;  // by "path type"; fixed once serving
    std::mutex m_refusalsMutex;
    std::deque<Refusal> m_refusals;  // what the slots point at
};
