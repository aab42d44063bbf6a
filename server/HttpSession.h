#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/ConnectionLimiter.h"

class HttpFront;
struct HttpAnswer;

// One HTTP/1.1 connection. Everything it does runs on its own strand; while it waits on its
// peer it holds a socket, a buffer and one timer, never a thread.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(HttpFront& front, boost::asio::ip::tcp::socket socket, std::unique_ptr<ConnectionLimiter::Slot> slot);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void start();
    /// From any thread: the answer to the request being handled.
    void answer(HttpAnswer answer);
    /// From any thread: close now when idle or reading, else right after the reply.
    void shutdown();

private:
    enum class Phase { Idle, Reading, Handling, Writing, Closing, Closed };

    void readNext();
    void onReadable(const boost::system::error_code& ec);
    void onHeader(const boost::system::error_code& ec);
    void readBody();
    void onBody(const boost::system::error_code& ec);
    void onReadFailed(const boost::system::error_code& ec);
    void send(int status, std::string body, bool keepAlive);
    void onWritten(const boost::system::error_code& ec, bool keepAlive);
    void drainAndClose();
    void arm(int millis);
    void disarm();
    void close();

    HttpFront& m_front;
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    uint64_t m_timerGeneration = 0;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    boost::beast::http::response<boost::beast::http::string_body> m_response;
    boost::beast::http::response<boost::beast::http::empty_body> m_continue;
    std::unique_ptr<ConnectionLimiter::Slot> m_slot;
    Phase m_phase = Phase::Idle;
    bool m_keepAlive = false;
    bool m_closeAfterReply = false;
    char m_sink[512];
};
