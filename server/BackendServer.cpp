/*
 * Assembles the server from its parts and directs HTTP requests to them. start opens and migrates
 * the database, imports questions, registers handlers and only then begins to listen; stop takes
 * the parts down in an order that keeps alive what the others still use. Database requests go from
 * routeToDatabase through the router and are answered from a callback, while route answers the
 * rest directly. The optional parts live in Impl, and a null pointer there means that the part is
 * not running.
 */
#include "server/BackendServer.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <sys/stat.h>

#include "server/Accounts.h"
#include "server/HttpFront.h"
#include "server/Json.h"
#include "server/LibraryService.h"
#include "server/LoginService.h"
#include "server/PoemStore.h"
#include "server/PoetryImporter.h"
#include "server/PracticeService.h"
#include "server/QuestionBank.h"
#include "server/ServerClock.h"
#include "server/ServerLog.h"
#include "server/WeChatDev.h"

#include "server/economy/EconomyHandlers.h"
#include "server/economy/EconomySchema.h"
#include "server/match/MatchServer.h"
#include "server/ops/MetricsEndpoint.h"
#include "server/ops/ServerMetrics.h"

namespace {

// Creates each parent in turn: "a/b" makes "a", then "a/b". A leading slash leaves the first
// partial path empty, and that one is skipped. New folders are open to the owner only, and one
// that already exists counts as success.
bool makeDirs(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) partial += path[i];
    }
    return true;
}

// The -1 for a character that is no hex digit lets the decoder below keep a malformed escape as
// plain text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A query component as browsers send it: %XX escapes and '+' for a space.
std::string decodeQueryPart(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. An escape that is cut short or has other
            // characters, such as "%4" at the end or "%zz", stays as written.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// "a=1&b=2" into a map; the first of a repeated name wins.
std::map<std::string, std::string> parseQuery(const std::string& query) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        const std::string pair = query.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        // Pairs are split before they are decoded, so an escaped "%26" remains part of a value and
        // does not begin a new pair. A name without "=" gets an empty value, and the empty pair in
        // "a=1&&b=2" is skipped.
        if (!pair.empty())
            out.emplace(decodeQueryPart(pair.substr(0, eq)),
                        eq == std::string::npos ? std::string() : decodeQueryPart(pair.substr(eq + 1)));
        pos = amp + 1;
    }
    return out;
}

const char* const kHealthReply = "{\"state\":\"ok\",\"service\":\"verseduel-server\"}";

}  // namespace

// Parts are made in start and released in stop. The request callbacks read these pointers, so each
// one must be set before the requests that use it arrive.
struct BackendServer::Impl {
    std::unique_ptr<HttpFront> http;
    std::unique_ptr<WeChatDev> wechat;
    std::unique_ptr<MatchServer> match;
    std::unique_ptr<ServerMetrics> metrics;  // null when the page is off: nothing is counted
    std::unique_ptr<MetricsEndpoint> endpoint;
    std::optional<MatchSettings> matchSettings;
    std::function<int64_t()> matchClock;
};

// Call this before start, which reads both values when it builds the match server; a later call
// does not reach one already running.
void BackendServer::setMatchTimings(const MatchSettings& settings, std::function<int64_t()> steadyMs) {
    m_impl->matchSettings = settings;
    m_impl->matchClock = std::move(steadyMs);
}

// The router is given the members, not the parameter, whose content has been moved into m_config.
BackendServer::BackendServer(ServerConfig config)
    : m_config(std::move(config)), m_router(m_db, m_config), m_impl(std::make_unique<Impl>()) {}

BackendServer::~BackendServer() { stop(); }

// A clock set in m_clock replaces the wall clock for logins, the import and the WeChat part alike.
int64_t BackendServer::nowMillis() const { return m_clock ? m_clock() : ServerClock::wallMillis(); }

bool BackendServer::start(std::string& error) {
    // A second start on a running server succeeds without building anything again.
    if (m_started) return true;
    if (!makeDirs(m_config.dataDir)) {
        error = "cannot create data folder " + m_config.dataDir;
        return false;
    }
    if (!m_db.open(m_config.databaseUrl(), error)) return false;
    // The tables must exist before the import and the handlers touch them. The chain ends at the
    // first failure, so later areas are not migrated after it.
    if (!Accounts::migrate(m_db) || !QuestionBank::migrate(m_db) || !PoemStore::migrate(m_db) || !LibraryService::migrate(m_db)) {
        error = "database migration failed";
        return false;
    }
    if (!EconomySchema::migrate(m_db)) {
        error = "economy migration failed";
        return false;
    }
    PoetryImporter::Result imported;
    if (!PoetryImporter::importIfNeeded(m_db, m_config.poetryDir, nowMillis(), imported)) {
        // A server without a bank still serves logins and the library; practice pages are empty.
        ServerLog::error("question import from " + m_config.poetryDir + " failed: " + imported.error);
    } else if (imported.added > 0) {
        ServerLog::info("imported " + std::to_string(imported.added) + " questions from " +
                        std::to_string(imported.poems) + " poems in " + std::to_string(imported.millis) + " ms, " +
                        std::to_string(imported.rejected) + " rejected by the bank check");
    }

    // Handlers are registered before the HTTP front starts, so that the first request already
    // finds them.
    LoginService::registerHandlers(m_router);
    PracticeService::registerHandlers(m_router);
    LibraryService::registerHandlers(m_router);
    registerEconomyHandlers(m_router);
    // A negative port turns metrics off. The object is made before HTTP starts because
    // routeToDatabase reads its pointer for each request it accepts.
    if (m_config.metricsPort >= 0) {
        m_impl->metrics = std::make_unique<ServerMetrics>();
        m_impl->metrics->addRoutes(m_router);
        m_impl->metrics->watchDatabase(m_db);
    }

    if (m_config.servesHttp()) {
        if (m_config.wechatDev)
            m_impl->wechat = std::make_unique<WeChatDev>(m_db, m_config, [this] { return nowMillis(); });
        // The second callback takes the responder by reference: it returns false and leaves it
        // untouched when the request is not for the database, so the responder can still be used
        // for route.
        m_impl->http = std::make_unique<HttpFront>(
            m_config, [this](const HttpRequest& request, HttpResponder respond) { route(request, std::move(respond)); },
            [this](const HttpRequest& request, HttpResponder& respond) { return routeToDatabase(request, respond); });
        if (!m_impl->http->start(m_config.host, m_config.httpPort, error)) {
            m_impl->http.reset();
            return false;
        }
        // Takes the port the HTTP front itself reports, not the configured one.
        m_httpPort = m_impl->http->port();
        if (m_impl->metrics) m_impl->metrics->watchHttp(*m_impl->http);
    }

    if (m_matchEnabled && m_config.servesMatches()) {
        // Without settings from setMatchTimings the match server is built with its own defaults.
        m_impl->match = m_impl->matchSettings
                            ? std::make_unique<MatchServer>(m_config, m_db, *m_impl->matchSettings)
                            : std::make_unique<MatchServer>(m_config, m_db);
        if (m_impl->matchClock) m_impl->match->setClock(m_impl->matchClock);
        if (!m_impl->match->start(error)) {
            // The part that failed is dropped first so that stop does not try to stop it; stop
            // then takes down HTTP and the database, which are already up.
            m_impl->match.reset();
            stop();
            return false;
        }
        if (m_impl->metrics) m_impl->metrics->watchMatch(*m_impl->match);
    }
    if (m_impl->metrics) {
        // The page is built from the metrics object on each call, which is why stop ends the
        // endpoint before it frees the metrics.
        m_impl->endpoint = std::make_unique<MetricsEndpoint>([this] { return m_impl->metrics->page(); });
        if (!m_impl->endpoint->start(m_config.metricsPort, error)) {
            m_impl->endpoint.reset();
            m_started = true;
            stop();
            return false;
        }
    }
    m_started = true;
    return true;
}

void BackendServer::stop() {
    // The page reads the parts below; it goes first.
    if (m_impl->endpoint) {
        m_impl->endpoint->stop();
        m_impl->endpoint.reset();
    }
    if (m_impl->match) {
        // Matches end while HTTP and the database are still up; both are closed further down.
        m_impl->match->stop();
        m_impl->match.reset();
    }
    if (m_impl->http) {
        // Replies still owed wait on the batch being written; commit it so they go out.
        m_impl->http->stop([this] { m_db.flush(); });
        m_impl->http.reset();
    }
    // The WeChat part is used by route and holds the database, so it goes after HTTP and before
    // the close.
    m_impl->wechat.reset();
    m_db.close();
    if (m_impl->metrics) {
        // The observer is cleared before the metrics are freed, so that m_db keeps no callback
        // into them. The metrics go last because pending replies hold a plain pointer to them, and
        // those are flushed out when HTTP stops.
        m_db.setCommitObserver(nullptr);
        m_impl->metrics.reset();
    }
    m_started = false;
}

// The three port getters answer 0 while their part is not running.
int BackendServer::quizPort() const { return m_impl->match ? m_impl->match->quizPort() : 0; }

int BackendServer::flyPort() const { return m_impl->match ? m_impl->match->flyPort() : 0; }

int BackendServer::metricsPort() const { return m_impl->endpoint ? m_impl->endpoint->port() : 0; }

void BackendServer::beginDrain() {
    if (m_impl->match) m_impl->match->drain();
}

// Without a match server there is nothing to wait for, so the drain counts as settled at once.
bool BackendServer::drainSettled() const { return !m_impl->match || m_impl->match->drainSettled(); }

size_t BackendServer::runningMatches() const {
    if (!m_impl->match) return 0;
    // A player here whose room is on another node plays too: a drain waits for them.
    const MatchServer::Stats s = m_impl->match->stats();
    return static_cast<size_t>(s.runningMatches + s.relays);
}

size_t BackendServer::matchConnections() const {
    return m_impl->match ? static_cast<size_t>(m_impl->match->stats().connections) : 0;
}

bool BackendServer::routeToDatabase(const HttpRequest& request, HttpResponder& respond) {
    if (request.method != "POST") return false;
    // Cuts off the query, so "/login?x=1" is handled as "/login". Without a "?" find returns npos
    // and the whole target is kept.
    const std::string path = request.target.substr(0, request.target.find('?'));
    // Only these four paths go to the router. Every test stands before the responder is moved,
    // since after a false result the caller still needs it.
    if (path != "/login" && path != "/task" && path != "/sub" && path != "/buy") return false;
    // Taken before queueing, so the measured time includes the wait for the database thread.
    const auto started = std::chrono::steady_clock::now();
    ServerMetrics* metrics = m_impl->metrics.get();
    // Parsing and queueing for the database thread cost little; the handler runs there.
    m_router.dispatchAsync(path, request.body, nowMillis(),
                           [path, started, metrics, respond = std::move(respond)](RouterReply reply) {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        if (metrics) metrics->requestDone(path, reply.type, reply.status, reply.state, us);
        // Type, player and outcome only: bodies carry tokens and player text.
        if (ServerLog::wantsRequestLines())
            ServerLog::request({"POST", path, reply.type, reply.publicId, reply.status, reply.state, us});
        // The body is moved out last, after the metrics and the log have read the other members of
        // the reply.
        respond({reply.status, std::move(reply.body)});
    });
    return true;
}

void BackendServer::route(const HttpRequest& request, std::function<void(HttpAnswer)> respond) {
    const size_t question = request.target.find('?');
    const std::string path = request.target.substr(0, question);
    if (request.method == "GET" && path == "/") return respond({200, kHealthReply});
    static const std::string kWeChat = "/wechat/";
    if (request.method == "GET" && m_impl->wechat && path.compare(0, kWeChat.size(), kWeChat) == 0) {
        // Starting one character early keeps the slash: "/wechat/auth" becomes "/auth". A bare
        // "/wechat" does not match the prefix and gets the 404 below.
        const std::string sub = path.substr(kWeChat.size() - 1);
        int status = 200;
        std::string body = m_impl->wechat->handle(
            sub, parseQuery(question == std::string::npos ? std::string() : request.target.substr(question + 1)), status);
        // Only the path is logged; the query is left out.
        ServerLog::info("GET /wechat" + sub + " status=" + std::to_string(status));
        return respond({status, std::move(body)});
    }
    // Whatever matched nothing above ends here, including WeChat paths when that part is switched
    // off.
    respond({404, jsonError("http 404")});
}
