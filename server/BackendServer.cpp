#include "server/BackendServer.h"

#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

#include <httplib.h>

#include "server/Accounts.h"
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

namespace {

constexpr int kListenBacklog = 256;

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

}  // namespace

struct BackendServer::Impl {
    httplib::Server http;
    std::thread listener;
    std::unique_ptr<WeChatDev> wechat;
    std::unique_ptr<MatchServer> match;
};

BackendServer::BackendServer(ServerConfig config)
    : m_config(std::move(config)), m_router(m_db, m_config), m_impl(std::make_unique<Impl>()) {}

BackendServer::~BackendServer() { stop(); }

int64_t BackendServer::nowMillis() const { return m_clock ? m_clock() : ServerClock::wallMillis(); }

bool BackendServer::start(std::string& error) {
    if (m_started) return true;
    if (!makeDirs(m_config.dataDir)) {
        error = "cannot create data folder " + m_config.dataDir;
        return false;
    }
    if (!m_db.open(m_config.dataDir + "/verseduel.sqlite", error)) return false;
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

    LoginService::registerHandlers(m_router);
    PracticeService::registerHandlers(m_router);
    LibraryService::registerHandlers(m_router);
    registerEconomyHandlers(m_router);

    auto& http = m_impl->http;
    const int threads = m_config.httpThreads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    http.set_payload_max_length(FormBody::kMaxBytes);
    http.set_read_timeout(10, 0);
    http.set_write_timeout(10, 0);
    http.set_keep_alive_max_count(1000);
    // Replies go out as header and body writes; without this Nagle holds the second one back.
    http.set_tcp_nodelay(true);
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content(jsonError(res.status == 413 ? "body too large" : "http " + std::to_string(res.status)),
                            "application/json; charset=utf-8");
    });
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"state\":\"ok\",\"service\":\"verseduel-server\"}", "application/json; charset=utf-8");
    });
    for (const char* path : {"/login", "/task", "/sub", "/buy"}) {
        http.Post(path, [this, path](const httplib::Request& req, httplib::Response& res) {
            const auto started = std::chrono::steady_clock::now();
            RouterReply reply = m_router.dispatch(path, req.body, nowMillis());
            res.status = reply.status;
            // What set_content does, without copying the body.
            res.body = std::move(reply.body);
            res.set_header("Content-Type", "application/json; charset=utf-8");
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
            // Type and outcome only: bodies carry tokens and player text.
            ServerLog::info(std::string("POST ") + path + " type=" + (reply.type.empty() ? "-" : reply.type) +
                            " status=" + std::to_string(reply.status) + " state=" +
                            (reply.state.empty() ? "-" : reply.state) + " us=" + std::to_string(us));
        });
    }
    if (m_config.wechatDev) {
        m_impl->wechat = std::make_unique<WeChatDev>(m_db, m_config, [this] { return nowMillis(); });
        http.Get(R"(/wechat(/.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::map<std::string, std::string> query;
            for (const auto& p : req.params) query.emplace(p.first, p.second);
            int status = 200;
            std::string body = m_impl->wechat->handle(req.matches[1], query, status);
            res.status = status;
            res.set_content(body, "application/json; charset=utf-8");
            ServerLog::info("GET /wechat" + std::string(req.matches[1]) + " status=" + std::to_string(status));
        });
    }

    // The library listens with a queue of 5; a burst of clients beyond that is dropped or
    // waits on retransmits. Remember the listening socket so it can listen again with room.
    int listenFd = -1;
    http.set_socket_options([&listenFd](socket_t sock) {
        httplib::default_socket_options(sock);
        listenFd = sock;
    });
    if (m_config.httpPort == 0) {
        m_httpPort = http.bind_to_any_port(m_config.host);
        if (m_httpPort <= 0) {
            error = "cannot bind http on " + m_config.host;
            return false;
        }
    } else {
        if (!http.bind_to_port(m_config.host, m_config.httpPort)) {
            error = "cannot bind http on " + m_config.host + ":" + std::to_string(m_config.httpPort);
            return false;
        }
        m_httpPort = m_config.httpPort;
    }
    if (listenFd >= 0 && ::listen(listenFd, kListenBacklog) != 0)
        ServerLog::error("cannot widen the http listen queue: " + std::string(std::strerror(errno)));
    m_impl->listener = std::thread([this] { m_impl->http.listen_after_bind(); });
    // stop() is a no-op until the listener runs, so do not hand out a half-started server.
    for (int i = 0; i < 5000 && !m_impl->http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (m_matchEnabled) {
        m_impl->match = std::make_unique<MatchServer>(m_config, m_db);
        if (!m_impl->match->start(error)) {
            m_impl->match.reset();
            stop();
            return false;
        }
    }
    m_started = true;
    return true;
}

void BackendServer::stop() {
    if (m_impl->match) {
        m_impl->match->stop();
        m_impl->match.reset();
    }
    m_impl->http.stop();
    if (m_impl->listener.joinable()) m_impl->listener.join();
    m_db.close();
    m_started = false;
}
