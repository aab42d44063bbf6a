/*
 * Feeds a metrics registry from the HTTP side, the database and the match server. addRoutes makes
 * the per-route series up front; requestDone then finds them without a lock, so routes must be
 * added before requests are reported from other threads. Failed requests also go to a counter by
 * reason, cached per route behind atomic pointers. The watch methods register functions that keep
 * references to the watched objects and call them when the page is made, so those objects must
 * outlive the last page.
 */
#include "server/ops/ServerMetrics.h"

#include <unistd.h>

#include <cstdio>

#include "server/Database.h"
#include "server/HttpFront.h"
#include "server/Router.h"
#include "server/match/MatchServer.h"

namespace {

// Indexed by the same g that watchMatch uses on the Stats arrays, so the order must match theirs.
const char* const kGames[2] = {"quiz", "fly"};
const std::string kUnknown = "unknown";

// A reply can fail with a good status: 200 with state "full" is a refusal, 200 with "ok" or no
// state is not.
bool succeeded(int status, const std::string& state) {
    return status < 400 &&
           (state.empty() || state == "success" || state == "true" || state == "ok");
}

}  // namespace

ServerMetrics::ServerMetrics() {
    m_registry.reading("verseduel_process_resident_bytes", "Resident memory of the server process.",
                       {}, MetricsRegistry::Kind::Gauge, [] { return residentBytes(); });
}

void ServerMetrics::addRoutes(const Router& router) {
    router.forEachRoute([this](const std::string& path, const std::string& type) {
        const MetricLabels labels{{"path", path}, {"type", type}};
        auto make = [this](const MetricLabels& labels) {
            RequestSeries s;
            // Takes the type by position, so it must stay second in the labels passed in.
            s.type = labels[1].second;
            s.count = &m_registry.counter("verseduel_http_requests_total",
                                          "Requests answered, by path and type.", labels);
            s.seconds = &m_registry.histogram(
                "verseduel_http_request_seconds",
                "Time from a request's arrival at a handler to its durable reply.", labels,
                MetricHistogram::timeBounds());
            // Atomics cannot be moved; holding the array by pointer lets the series be returned
            // and stored in the map.
            s.reasons = std::make_unique<std::atomic<const Refusal*>[]>(RequestSeries::kReasons);
            for (size_t i = 0; i < RequestSeries::kReasons; ++i) s.reasons[i].store(nullptr);
            return s;
        };
        m_requests[path + " " + type] = make({{"path", path}, {"type", type}});
        // One fallback per path, under a key with an empty type: /a with types x and y gives the
        // keys "/a x", "/a y" and "/a ".
        if (m_requests.count(path + " ") == 0)
            m_requests[path + " "] = make({{"path", path}, {"type", kUnknown}});
    });
}

// Tries the exact path and type first, then the path's fallback, so an unlisted type is counted as
// unknown instead of making a new series.
ServerMetrics::RequestSeries& ServerMetrics::seriesFor(const std::string& path,
                                                       const std::string& type) {
    std::string key;
    key.reserve(path.size() + type.size() + 1);
    key.append(path).append(" ").append(type);
    auto it = m_requests.find(key);
    if (it != m_requests.end()) return it->second;
    it = m_requests.find(path + " ");
    if (it != m_requests.end()) return it->second;
    // A path no handler serves has no series (the front answers it 404 before it gets here).
    static RequestSeries s_none;
    return s_none;
}

void ServerMetrics::requestDone(const std::string& path, const std::string& type, int status,
                                const std::string& state, int64_t micros) {
    RequestSeries& s = seriesFor(path, type);
    // Guards the shared empty series that seriesFor returns when it finds nothing; addRoutes sets
    // count and seconds together, so one test covers both.
    if (s.count) {
        s.count->add();
        // A negative time would turn into a huge unsigned number, so it is recorded as 0.
        s.seconds->observeMillionths(static_cast<uint64_t>(micros < 0 ? 0 : micros));
    }
    if (succeeded(status, state)) return;
    // A status of 400 or more names the reason itself, 404 as http_404; otherwise the reply's
    // state does.
    refusalCounter(s, status >= 400 ? "http_" + std::to_string(status) : state).add();
}

// Scans the route's slots without a lock and falls back to the registry under one. Once the slots
// are full, a further reason still counts, but takes the lock each time.
MetricCounter& ServerMetrics::refusalCounter(RequestSeries& series, const std::string& reason) {
    const size_t slots = series.reasons ? RequestSeries::kReasons : 0;
    for (size_t i = 0; i < slots; ++i) {
        const Refusal* r = series.reasons[i].load(std::memory_order_acquire);
        // Slots fill from the front and are not cleared, so the first null ends the list.
        if (!r) break;
        if (r->reason == reason) return *r->count;
    }
    std::lock_guard<std::mutex> lock(m_refusalsMutex);
    // The labels hold no path, so routes with the same type and reason share one counter.
    MetricCounter& count = m_registry.counter(
        "verseduel_http_refusals_total",
        "Requests refused or failed, by type and reason (the reply's state).",
        {{"type", series.type.empty() ? kUnknown : series.type}, {"reason", reason}});
    // Under the lock only one thread fills a slot; readers see it whole or not at all.
    for (size_t i = 0; i < slots; ++i) {
        const Refusal* r = series.reasons[i].load(std::memory_order_relaxed);
        // Another thread may have stored this reason between the scan above and the lock.
        if (r && r->reason == reason) break;
        if (!r) {
            // The slot points into m_refusals, so that container must keep its elements in place
            // as it grows.
            m_refusals.push_back(Refusal{reason, &count});
            series.reasons[i].store(&m_refusals.back(), std::memory_order_release);
            break;
        }
    }
    return count;
}

void ServerMetrics::watchDatabase(Database& db) {
    MetricHistogram& seconds = m_registry.histogram("verseduel_db_commit_seconds",
                                                    "Time of one group commit (with its sync).", {},
                                                    MetricHistogram::timeBounds());
    // Counts are recorded in millionths like times: 3 requests go in as 3000000 and show as 3.
    MetricHistogram& batch =
        m_registry.histogram("verseduel_db_commit_batch_requests",
                             "Requests made durable by one group commit (commits with any).", {},
                             MetricHistogram::sizeBounds());
    // The observer holds references to series owned by the registry, so the database must not call
    // it after this object is gone.
    db.setCommitObserver([&seconds, &batch](int64_t micros, size_t requests) {
        seconds.observeMillionths(static_cast<uint64_t>(micros));
        // Commits of the match side and of start-up carry no waiting request.
        if (requests > 0) batch.observeMillionths(static_cast<uint64_t>(requests) * 1000000u);
    });
    m_registry.reading(
        "verseduel_db_commit_queue",
        "Requests queued for the database thread or waiting for their commit.", {},
        MetricsRegistry::Kind::Gauge, [&db] { return static_cast<double>(db.waitingForCommit()); });
}

void ServerMetrics::watchHttp(const HttpFront& http) {
    m_registry.reading("verseduel_http_connections", "Open HTTP connections.", {},
                       MetricsRegistry::Kind::Gauge,
                       [&http] { return static_cast<double>(http.openConnections()); });
    m_registry.reading("verseduel_http_requests_held",
                       "Requests taken and not answered yet (queued, running or "
                       "waiting on a commit).",
                       {}, MetricsRegistry::Kind::Gauge,
                       [&http] { return static_cast<double>(http.heldRequests()); });
}

void ServerMetrics::watchMatch(const MatchServer& match) {
    using Stats = MatchServer::Stats;
    // Registers one reading per game, or a single one without labels. field is a plain function
    // pointer, so the lambdas passed below cannot capture anything. Each reading calls stats()
    // afresh, so figures on one page may differ by a moment.
    auto add = [&](const char* name, const char* help, MetricsRegistry::Kind kind,
                   uint64_t (*field)(const Stats&, size_t), bool byGame) {
        for (size_t g = 0; g < (byGame ? 2u : 1u); ++g)
            m_registry.reading(
                name, help, byGame ? MetricLabels{{"game", kGames[g]}} : MetricLabels{}, kind,
                [&match, field, g] { return static_cast<double>(field(match.stats(), g)); });
    };
    using K = MetricsRegistry::Kind;
    add(
        "verseduel_match_connections", "Open match connections, by game.", K::Gauge,
        [](const Stats& s, size_t g) { return s.gameConnections[g]; }, true);
    add(
        "verseduel_match_rooms", "Rooms open (playing or keeping a result), by game.", K::Gauge,
        [](const Stats& s, size_t g) { return s.gameRooms[g]; }, true);
    add(
        "verseduel_match_waiting", "Players waiting for an opponent, by game.", K::Gauge,
        [](const Stats& s, size_t g) { return s.gameWaiting[g]; }, true);
    add(
        "verseduel_matches_started_total", "Matches formed, by game.", K::Counter,
        [](const Stats& s, size_t g) { return s.matchesStarted[g]; }, true);
    add(
        "verseduel_matches_finished_total", "Matches ended with their results stored, by game.",
        K::Counter, [](const Stats& s, size_t g) { return s.matchesFinished[g]; }, true);
    add(
        "verseduel_bot_matches_total", "Matches formed against a bot, by game.", K::Counter,
        [](const Stats& s, size_t g) { return s.botMatches[g]; }, true);
    add(
        "verseduel_match_rejoins_total",
        "Players who came back to their match on a new connection.", K::Counter,
        [](const Stats& s, size_t) { return s.rejoins; }, false);
    add(
        "verseduel_match_running", "Matches formed and not finished, both games.", K::Gauge,
        [](const Stats& s, size_t) { return s.runningMatches; }, false);
    add(
        "verseduel_match_connections_refused_total", "Connections turned away at accept (caps).",
        K::Counter, [](const Stats& s, size_t) { return s.refused; }, false);
    add(
        "verseduel_match_messages_in_total", "Client messages handled.", K::Counter,
        [](const Stats& s, size_t) { return s.messagesIn; }, false);
    add(
        "verseduel_match_seats_total", "Players of other match nodes seated in rooms here.", K::Counter,
        [](const Stats& s, size_t) { return s.seatsOpened; }, false);
    add(
        "verseduel_match_relays", "Players here whose room is on another match node.", K::Gauge,
        [](const Stats& s, size_t) { return s.relays; }, false);
    // Registered directly, since the value comes from draining() and not from Stats.
    m_registry.reading("verseduel_match_draining",
                       "1 once the match server stopped taking new players.", {}, K::Gauge,
                       [&match] { return match.draining() ? 1.0 : 0.0; });
}

// Reads the second field of statm, resident pages, and multiplies it by the page size: 2560 pages
// of 4096 bytes give 10485760. A file that cannot be opened or parsed gives 0.
double ServerMetrics::residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    if (read != 2) return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}
