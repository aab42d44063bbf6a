/*
 * Serves one socket, one request at a time, writing each reply before the next request is read.
 * The callbacks form a loop: readNext() waits for bytes, header and body are parsed, onBody()
 * hands the request to the front, answer() brings the reply back, and onWritten() starts over or
 * closes. m_phase says where the loop stands, and the read and write callbacks check it because a
 * timeout or shutdown may have closed the socket meanwhile. Pending operations hold a shared_ptr
 * to the session, so it lives until the last of them ends.
 */
#include "server/HttpSession.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "server/HttpFront.h"
#include "server/Json.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// A closing peer gets this long to take the last reply before the socket goes.
constexpr int kLingerMillis = 1000;

// Parser errors are recognised by their shared category. end_of_stream and partial_message belong
// to it too, but they mean the peer stopped sending, not that it sent something malformed.
bool isFramingError(const error_code& ec) {
    return &ec.category() == &http::make_error_code(http::error::bad_version).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

HttpSession::HttpSession(HttpFront& front, asio::ip::tcp::socket socket, std::unique_ptr<ConnectionLimiter::Slot> slot)
    : m_front(front), m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_slot(std::move(slot)) {}

HttpSession::~HttpSession() { m_front.untrack(this); }

// Posted because the caller runs on the accept strand, not this one. It cannot move into the
// constructor: shared_from_this() needs the owning shared_ptr to exist.
void HttpSession::start() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->readNext(); });
}

void HttpSession::shutdown() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
        // In the other phases a reply may still be owed or on its way, so only the flag is set;
        // send() and readNext() act on it.
        if (self->m_phase == Phase::Idle || self->m_phase == Phase::Reading) self->close();
        else self->m_closeAfterReply = true;
    });
}

void HttpSession::arm(int millis) {
    const uint64_t generation = ++m_timerGeneration;
    m_timer.expires_after(std::chrono::milliseconds(millis));
    m_timer.async_wait([self = shared_from_this(), generation](const error_code& ec) {
        // A stale wake-up (re-armed meanwhile) must not end the next phase.
        if (ec || generation != self->m_timerGeneration) return;
        self->close();
    });
}

// Cancelling cannot recall a wake-up already queued as successful, so the generation moves on as
// well and makes it stale.
void HttpSession::disarm() {
    ++m_timerGeneration;
    m_timer.cancel();
}

void HttpSession::close() {
    if (m_phase == Phase::Closed) return;
    // Operations aborted by the close still call back; they find this phase and return.
    m_phase = Phase::Closed;
    disarm();
    error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

void HttpSession::readNext() {
    if (m_phase == Phase::Closed) return;
    if (m_closeAfterReply) return close();
    m_parser.emplace();
    m_parser->header_limit(static_cast<uint32_t>(m_front.m_config.maxHeaderBytes));
    m_parser->body_limit(static_cast<uint64_t>(m_front.m_config.maxBodyBytes));
    // Bytes already taken from the socket would not wake wait_read, so a request lying in the
    // buffer has to skip the wait.
    if (m_buffer.size() > 0) {
        // The next request has begun already (pipelined): its deadline runs from now.
        return onReadable({});
    }
    m_phase = Phase::Idle;
    arm(m_front.m_config.keepAliveIdleMs);
    // Waits for readiness without reading, so the idle timeout can give way to the request
    // deadline as soon as bytes arrive.
    m_socket.async_wait(asio::ip::tcp::socket::wait_read,
                        [self = shared_from_this()](const error_code& ec) { self->onReadable(ec); });
}

void HttpSession::onReadable(const error_code& ec) {
    if (m_phase == Phase::Closed) return;
    if (ec) return close();
    // One deadline for the whole request from its first byte: a peer that trickles bytes
    // does not extend it.
    m_phase = Phase::Reading;
    arm(m_front.m_config.requestDeadlineMs);
    http::async_read_header(m_socket, m_buffer, *m_parser,
                            [self = shared_from_this()](const error_code& e, size_t) { self->onHeader(e); });
}

void HttpSession::onHeader(const error_code& ec) {
    if (m_phase == Phase::Closed) return;
    if (ec) return onReadFailed(ec);
    const auto& req = m_parser->get();
    // A request body's length is known only from Content-Length or a final chunked coding.
    if (req.count(http::field::transfer_encoding) != 0 && !m_parser->chunked())
        return send(400, jsonError("http 400"), false);
    // Such a peer may hold its body back until it gets this interim reply. m_continue is a member
    // because the write refers to it until completion.
    if (!m_parser->is_done() && boost::beast::iequals(req[http::field::expect], "100-continue")) {
        m_continue = {http::status::continue_, req.version()};
        return http::async_write(m_socket, m_continue, [self = shared_from_this()](const error_code& e, size_t) {
            if (self->m_phase == Phase::Closed) return;
            if (e) return self->close();
            self->readBody();
        });
    }
    readBody();
}

void HttpSession::readBody() {
    if (m_parser->is_done()) return onBody({});
    http::async_read(m_socket, m_buffer, *m_parser,
                     [self = shared_from_this()](const error_code& e, size_t) { self->onBody(e); });
}

void HttpSession::onBody(const error_code& ec) {
    if (m_phase == Phase::Closed) return;
    if (ec) return onReadFailed(ec);
    // The request deadline covers reading only; the time a handler takes is not limited by this
    // timer.
    disarm();
    auto req = m_parser->release();
    m_keepAlive = req.keep_alive();
    m_phase = Phase::Handling;
    HttpRequest request{std::string(req.method_string()), std::string(req.target()), std::move(req.body())};
    m_front.handle(shared_from_this(), std::move(request));
}

void HttpSession::onReadFailed(const error_code& ec) {
    // body_limit is in the parser's category as well, so it must be tested before isFramingError()
    // or it would be answered with 400 instead of 413.
    if (ec == http::error::body_limit) return send(413, jsonError("body too large"), false);
    // A message we cannot frame is never handled: who knows where the next one starts.
    if (isFramingError(ec)) return send(400, jsonError("http 400"), false);
    close();
}

void HttpSession::answer(HttpAnswer answer) {
    asio::post(m_socket.get_executor(), [self = shared_from_this(), answer = std::move(answer)]() mutable {
        // An answer that finds the session in another phase is dropped, so a repeated one cannot
        // disturb a reply being written.
        if (self->m_phase != Phase::Handling) return;
        self->send(answer.status, std::move(answer.body), self->m_keepAlive);
    });
}

void HttpSession::send(int status, std::string body, bool keepAlive) {
    // A shutdown that came during handling takes effect here, so the reply itself tells the peer
    // that the connection ends.
    keepAlive = keepAlive && !m_closeAfterReply && !m_front.m_stopping;
    m_phase = Phase::Writing;
    m_response = {};
    m_response.result(static_cast<unsigned>(status));
    m_response.version(11);
    m_response.set(http::field::content_type, "application/json; charset=utf-8");
    m_response.keep_alive(keepAlive);
    m_response.body() = std::move(body);
    // Derives Content-Length from the body, so the body must be in place first.
    m_response.prepare_payload();
    arm(m_front.m_config.writeTimeoutMs);
    http::async_write(m_socket, m_response, [self = shared_from_this(), keepAlive](const error_code& ec, size_t) {
        self->onWritten(ec, keepAlive);
    });
}

void HttpSession::onWritten(const error_code& ec, bool keepAlive) {
    if (m_phase == Phase::Closed) return;
    disarm();
    if (ec) return close();
    if (!keepAlive) return drainAndClose();
    readNext();
}

void HttpSession::drainAndClose() {
    // Closing with unread input would reset the connection and could destroy the reply in
    // flight, so the peer's remaining bytes are read and dropped until it closes too.
    if (m_phase != Phase::Closing) {
        m_phase = Phase::Closing;
        error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        // Armed on the first pass only: a peer that keeps sending is cut off after 1000 ms in
        // total, not 1000 ms after its last byte.
        arm(kLingerMillis);
    }
    m_socket.async_read_some(asio::buffer(m_sink), [self = shared_from_this()](const error_code& ec, size_t) {
        if (self->m_phase == Phase::Closed) return;
        if (ec) return self->close();
        self->drainAndClose();
    });
}
