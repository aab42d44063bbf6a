/*
 * Serves one text page over HTTP from an io_context run by a single thread. start() binds and
 * queues the first accept before that thread exists; from then on each accept that succeeds starts
 * a session, and the next accept is queued. A session reads one request, calls the page function,
 * writes the reply and ends, kept alive by the handlers that hold it. stop() halts the io_context
 * and joins the thread before it closes the acceptor, so no lock is needed.
 */
#include "server/ops/MetricsEndpoint.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr auto kRequestDeadline = std::chrono::seconds(5);

class MetricsSession : public std::enable_shared_from_this<MetricsSession> {
public:
    MetricsSession(tcp::socket socket, const std::function<std::string()>& page)
        : m_stream(std::move(socket)), m_page(page) {}

    void start() {
        // Set once and not renewed, so the five seconds cover the read and the write together.
        m_stream.expires_after(kRequestDeadline);
        http::async_read(
            m_stream, m_buffer, m_request,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

private:
    void onRead(beast::error_code ec) {
        if (ec) return;
        m_response.version(m_request.version());
        m_response.keep_alive(false);
        // The target carries the query string too: "/metrics?x=1" gets the page, "/metricsx" gets
        // 404.
        const std::string target(m_request.target());
        if (m_request.method() == http::verb::get &&
            (target == "/metrics" || target.rfind("/metrics?", 0) == 0)) {
            m_response.result(http::status::ok);
            m_response.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
            // The page function runs here on the one io thread, so other connections wait until it
            // returns.
            m_response.body() = m_page();
        } else {
            m_response.result(http::status::not_found);
            m_response.set(http::field::content_type, "text/plain");
            m_response.body() = "not found\n";
        }
        m_response.prepare_payload();
        http::async_write(m_stream, m_response,
                          [self = shared_from_this()](beast::error_code, size_t) {
                              beast::error_code ignored;
                              self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          });
    }

    beast::tcp_stream m_stream;
    const std::function<std::string()>& m_page;
    beast::flat_buffer m_buffer;
    http::request<http::string_body> m_request;
    http::response<http::string_body> m_response;
};

}  // namespace

struct MetricsEndpoint::Impl {
    explicit Impl(std::function<std::string()> p) : page(std::move(p)), acceptor(io) {}

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            // A closed acceptor ends the chain; a failed accept only skips the session, and the
            // next one is still queued.
            if (!acceptor.is_open()) return;
            if (!ec) std::make_shared<MetricsSession>(std::move(socket), page)->start();
            accept();
        });
    }

    // Declared before io: members are destroyed in reverse, and handlers still held by io own
    // sessions that refer to page.
    std::function<std::string()> page;
    asio::io_context io;
    tcp::acceptor acceptor;
};

MetricsEndpoint::MetricsEndpoint(std::function<std::string()> page)
    : m_impl(std::make_unique<Impl>(std::move(page))) {}

MetricsEndpoint::~MetricsEndpoint() { stop(); }

bool MetricsEndpoint::start(int port, std::string& error) {
    beast::error_code ec;
    // Loopback only: the page tells anyone who reads it how busy the server is.
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                                 static_cast<unsigned short>(port));
    // Each later step runs only while ec is clear, so ec keeps the reason of the first failure.
    m_impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) m_impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) m_impl->acceptor.bind(endpoint, ec);
    if (!ec) m_impl->acceptor.listen(64, ec);
    if (ec) {
        error = "cannot bind metrics on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    m_port = m_impl->acceptor.local_endpoint().port();
    // Queued before the thread starts, since run() returns at once when the io_context has no
    // work.
    m_impl->accept();
    m_thread = std::thread([this] { m_impl->io.run(); });
    return true;
}

void MetricsEndpoint::stop() {
    if (!m_thread.joinable()) return;
    m_impl->io.stop();
    m_thread.join();
    beast::error_code ignored;
    m_impl->acceptor.close(ignored);
}
