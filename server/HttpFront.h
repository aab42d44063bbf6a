#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/ConnectionLimiter.h"
#include "server/ServerConfig.h"

class HttpSession;

struct HttpRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string body;
};

struct HttpAnswer {
    int status = 200;
    std::string body;  // JSON
};

/// Hands the answer back; call it exactly once, from any thread.
using HttpResponder = std::function<void(HttpAnswer)>;
/// Runs on a worker thread.
using HttpHandler = std::function<void(const HttpRequest&, HttpResponder)>;
/// Runs on a socket thread and must not block: it either takes the request (true; the
/// responder is then its to call) or leaves it to the HttpHandler on a worker (false).
using HttpQuickHandler = std::function<bool(const HttpRequest&, HttpResponder&)>;

// The event-driven HTTP/1.1 front: a few threads do all socket I/O, a bounded pool of workers
// runs the handlers, so neither a slow peer nor a slow handler holds anything but its own
// socket. Limits come from ServerConfig.
class HttpFront {
public:
    HttpFront(const ServerConfig& config, HttpHandler handler, HttpQuickHandler quick = nullptr);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    /// Binds host:port (0 picks a free one) and starts the threads. False with a reason.
    bool start(const std::string& host, int port, std::string& error);
    /// Stops accepting, closes idle connections, runs the handlers in flight to their end,
    /// calls `drain` (which must settle every answer still owed) and waits a bounded time for
    /// the answers to leave. Idempotent.
    void stop(const std::function<void()>& drain);
    int port() const { return m_port; }
    size_t openConnections() const { return m_limiter.open(); }
    /// Requests taken and not answered yet: queued for a worker, running or waiting on a commit.
    size_t heldRequests() const { return m_held.load(std::memory_order_relaxed); }

private:
    friend class HttpSession;
    void accept();
    void onAccepted(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
    void handle(std::shared_ptr<HttpSession> session, HttpRequest request);
    void track(const std::shared_ptr<HttpSession>& session);
    void untrack(const HttpSession* session);

    const ServerConfig& m_config;
    HttpHandler m_handler;
    HttpQuickHandler m_quick;
    // Sessions still queued in m_io when it dies reach these from their destructors, so
    // they are declared (and outlive it) first.
    ConnectionLimiter m_limiter;
    std::mutex m_sessionsLock;
    std::unordered_map<const HttpSession*, std::weak_ptr<HttpSession>> m_sessions;
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    boost::asio::strand<boost::asio::io_context::executor_type> m_acceptStrand;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_acceptRetry;
    boost::asio::thread_pool m_workers;
    std::vector<std::thread> m_ioThreads;
    std::atomic<bool> m_stopping{false};
    std::atomic<size_t> m_held{0};
    bool m_started = false;
    bool m_stopped = false;
    int m_port = 0;
};
