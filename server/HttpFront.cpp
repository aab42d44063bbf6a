/*
 * Accepts TCP connections, wraps those the limiter admits in an HttpSession and passes their
 * requests to the handlers. One accept chain runs on its own strand, while every session gets a
 * separate strand on the shared io_context. A complete request enters through handle(), goes to
 * the quick handler or to a worker, and its answer travels back through the responder to the
 * session. stop() depends on its order: end accepting, finish the workers, settle the answers
 * owed, let replies leave, then join the I/O threads.
 */
#include "server/HttpFront.h"

#include <chrono>

#include <boost/asio/post.hpp>

#include "server/HttpSession.h"
#include "server/ServerLog.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr int kListenBacklog = 1024;
// Out of descriptors: try again shortly rather than spin on the error.
constexpr int kAcceptRetryMillis = 50;
// How long stop() lets replies already owed reach their peers.
constexpr auto kStopGrace = std::chrono::seconds(5);

}  // namespace

// The config is kept by reference, so it must outlive the front. The acceptor and its retry timer
// both use the accept strand, so their handlers never run at the same time.
HttpFront::HttpFront(const ServerConfig& config, HttpHandler handler, HttpQuickHandler quick)
    : m_config(config),
      m_handler(std::move(handler)),
      m_quick(std::move(quick)),
      m_limiter(static_cast<size_t>(config.maxConnections), static_cast<size_t>(config.maxConnectionsPerPeer)),
      m_work(asio::make_work_guard(m_io)),
      m_acceptStrand(asio::make_strand(m_io)),
      m_acceptor(m_acceptStrand),
      m_acceptRetry(m_acceptStrand),
      m_workers(static_cast<size_t>(config.httpThreads)) {}

HttpFront::~HttpFront() { stop(nullptr); }

bool HttpFront::start(const std::string& host, int port, std::string& error) {
    error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec) {
        error = "bad http host " + host;
        return false;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    // Each step runs only if those before it succeeded, so ec still holds the first failure when
    // the message is built.
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec) m_acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) m_acceptor.bind(endpoint, ec);
    if (!ec) m_acceptor.listen(kListenBacklog, ec);
    if (ec) {
        error = "cannot bind http on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    m_port = m_acceptor.local_endpoint().port();
    asio::post(m_acceptStrand, [this] { accept(); });
    // The work guard keeps run() from returning while no operation is pending.
    for (int i = 0; i < m_config.httpIoThreads; ++i) m_ioThreads.emplace_back([this] { m_io.run(); });
    m_started = true;
    return true;
}

void HttpFront::accept() {
    m_acceptor.async_accept(asio::make_strand(m_io), [this](const error_code& ec, tcp::socket socket) {
        onAccepted(ec, std::move(socket));
    });
}

void HttpFront::onAccepted(const error_code& ec, tcp::socket socket) {
    if (m_stopping || !m_acceptor.is_open()) return;
    if (ec) {
        ServerLog::error("http accept failed: " + ec.message());
        // This path returns without calling accept(), so the timer alone carries the chain on.
        m_acceptRetry.expires_after(std::chrono::milliseconds(kAcceptRetryMillis));
        m_acceptRetry.async_wait([this](const error_code& e) {
            if (!e) accept();
        });
        return;
    }
    error_code peerError;
    const auto remote = socket.remote_endpoint(peerError);
    // A peer that is already gone has no address to read; such connections all go to the limiter
    // under the one name "?".
    const std::string peer = peerError ? std::string("?") : remote.address().to_string();
    std::string reason;
    auto slot = m_limiter.admit(peer, reason);
    if (!slot) {
        ServerLog::info("http connection from " + peer + " refused: " + reason);
        error_code ignored;
        socket.close(ignored);
    } else {
        error_code ignored;
        // Replies go out in one write each; Nagle would only hold the next one back.
        socket.set_option(tcp::no_delay(true), ignored);
        auto session = std::make_shared<HttpSession>(*this, std::move(socket), std::move(slot));
        track(session);
        session->start();
    }
    accept();
}

void HttpFront::handle(std::shared_ptr<HttpSession> session, HttpRequest request) {
    if (m_stopping) return session->shutdown();
    m_held.fetch_add(1, std::memory_order_relaxed);
    // The responder owns a reference to the session, which keeps the connection alive until the
    // answer arrives, however long that takes.
    HttpResponder respond = [this, session](HttpAnswer answer) {
        m_held.fetch_sub(1, std::memory_order_relaxed);
        session->answer(std::move(answer));
    };
    // Work that only queues itself elsewhere spares the hop through a worker.
    if (m_quick && m_quick(request, respond)) return;
    asio::post(m_workers, [this, request = std::move(request), respond = std::move(respond)]() mutable {
        m_handler(request, std::move(respond));
    });
}

// The map holds weak pointers, so it does not keep a finished session alive; the session's
// destructor takes the entry out through untrack().
void HttpFront::track(const std::shared_ptr<HttpSession>& session) {
    std::lock_guard<std::mutex> lock(m_sessionsLock);
    m_sessions.emplace(session.get(), session);
}

void HttpFront::untrack(const HttpSession* session) {
    std::lock_guard<std::mutex> lock(m_sessionsLock);
    m_sessions.erase(session);
}

void HttpFront::stop(const std::function<void()>& drain) {
    if (!m_started || m_stopped) return;
    m_stopped = true;
    m_stopping = true;
    asio::post(m_acceptStrand, [this] {
        error_code ignored;
        m_acceptor.close(ignored);
        m_acceptRetry.cancel();
    });
    // Strong references are collected under the lock but released outside it. If one of them is
    // the last, the session's destructor calls untrack(), which takes the same non-recursive mutex
    // and would deadlock.
    std::vector<std::shared_ptr<HttpSession>> live;
    {
        std::lock_guard<std::mutex> lock(m_sessionsLock);
        for (auto& entry : m_sessions)
            if (auto session = entry.second.lock()) live.push_back(std::move(session));
    }
    for (auto& session : live) session->shutdown();
    // References kept here would also keep the sessions' limiter slots, and the wait for open() to
    // reach zero would run to its deadline.
    live.clear();
    // Handlers may leave answers owed as they finish, so drain comes after them. The I/O threads
    // are still running at this point to write those replies.
    m_workers.join();
    if (drain) drain();
    m_work.reset();
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    while (m_limiter.open() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_io.stop();
    for (auto& thread : m_ioThreads) thread.join();
    m_ioThreads.clear();
}
