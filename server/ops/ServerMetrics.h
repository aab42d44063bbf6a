#pragma once

#include <cstdint>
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

    /// One answered request. Lock-free unless it was refused (status 400 and up, or a state
    /// other than success), which also counts it by reason.
    void requestDone(const std::string& path, const std::string& type, int status, const std::string& state,
                     int64_t micros);

    std::string page() const { return m_registry.render(); }
    MetricsRegistry& registry() { return m_registry; }

    /// Resident memory of this process in bytes, from /proc/self/statm; 0 when unreadable.
    static double residentBytes();

private:
    struct RequestSeries {
        MetricCounter* count = nullptr;
        MetricHistogram* seconds = nullptr;
    };
    RequestSeries& seriesFor(const std::string& path, const std::string& type);

    MetricsRegistry m_registry;
    std::unordered_map<std::string, RequestSeries> m_requests;  // by "path type"; fixed once serving
};
