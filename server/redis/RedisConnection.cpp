/*
 * Wraps a hiredis context and its replies so that both are freed by their owners. Commands are
 * queued by append and their replies taken by read; command is one append followed by one blocking
 * read. A hiredis error in either goes through fail, which keeps the error text and closes the
 * context, so later calls report "not connected" until connect succeeds again. Callers pipelining
 * with append must read one reply per command, or a later command gets an earlier one's reply.
 */
#include "server/redis/RedisConnection.h"

#include <poll.h>
#include <sys/time.h>

#include <hiredis/hiredis.h>

RedisReply::RedisReply(redisReply* reply) : m_reply(reply) {}

void RedisReply::Free::operator()(redisReply* reply) const { freeReplyObject(reply); }

bool RedisReply::isError() const { return m_reply && m_reply->type == REDIS_REPLY_ERROR; }

bool RedisReply::isNil() const { return m_reply && m_reply->type == REDIS_REPLY_NIL; }

// A reply of another type gives 0 too, so a caller that must tell it from a real 0 checks isError
// or isNil first.
long long RedisReply::integer() const {
    return m_reply && m_reply->type == REDIS_REPLY_INTEGER ? m_reply->integer : 0;
}

std::string RedisReply::text() const {
    if (!m_reply || !m_reply->str) return {};
    return std::string(m_reply->str, m_reply->len);
}

size_t RedisReply::size() const {
    return m_reply && m_reply->type == REDIS_REPLY_ARRAY ? m_reply->elements : 0;
}

std::string RedisReply::element(size_t i) const {
    // size() is 0 for anything but an array, so this test also guards the element access; nil and
    // integer elements carry no text and read as empty.
    if (i >= size() || !m_reply->element[i]->str) return {};
    return std::string(m_reply->element[i]->str, m_reply->element[i]->len);
}

RedisConnection::~RedisConnection() { close(); }

bool RedisConnection::connect(const RedisAddress& address, int timeoutMs, std::string& error) {
    close();
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 µs.
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    m_context = address.socketPath.empty()
                    ? redisConnectWithTimeout(address.host.c_str(), address.port, tv)
                    : redisConnectUnixWithTimeout(address.socketPath.c_str(), tv);
    // hiredis can return a context that carries an error, and it still has to be freed; the
    // message is built first because errstr lives inside it.
    if (!m_context || m_context->err) {
        error = "cannot reach Redis at " + address.describe() + ": " +
                (m_context ? m_context->errstr : "out of memory");
        close();
        return false;
    }
    // The timeout given to the connect call covers connecting only; this one sets it for later
    // reads and writes.
    redisSetTimeout(m_context, tv);
    if (address.socketPath.empty()) redisEnableKeepAlive(m_context);
    m_error.clear();
    return true;
}

void RedisConnection::close() {
    if (m_context) redisFree(m_context);
    m_context = nullptr;
}

void RedisConnection::fail() {
    // The text is copied before close() frees the context that holds it.
    m_error = m_context ? std::string(m_context->errstr) : std::string("not connected");
    close();
}

bool RedisConnection::append(const std::vector<std::string>& args) {
    if (!m_context) {
        m_error = "not connected";
        return false;
    }
    // The pointers borrow from args, which is enough because hiredis formats the command into its
    // own buffer during the call. Explicit lengths let arguments contain zero bytes.
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    argv.reserve(args.size());
    lens.reserve(args.size());
    for (const std::string& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    if (redisAppendCommandArgv(m_context, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK) {
        fail();
        return false;
    }
    return true;
}

RedisReply RedisConnection::read(bool blocking) {
    if (!m_context) {
        m_error = "not connected";
        return {};
    }
    void* reply = nullptr;
    if (blocking) {
        // On failure reply stays null, so the caller gets an empty RedisReply.
        if (redisGetReply(m_context, &reply) != REDIS_OK) fail();
        return RedisReply(static_cast<redisReply*>(reply));
    }
    // Whatever waits to be sent goes first, then a reply already read, then one on the wire.
    int done = 0;
    // redisBufferWrite may send only part of the output; it sets done once the buffer is empty.
    while (!done)
        if (redisBufferWrite(m_context, &done) != REDIS_OK) {
            fail();
            return {};
        }
    if (redisGetReplyFromReader(m_context, &reply) != REDIS_OK) {
        fail();
        return {};
    }
    // One socket read can bring in several replies. Those already buffered must be handed out
    // before polling, since poll sees only bytes still in the socket.
    if (reply) return RedisReply(static_cast<redisReply*>(reply));
    pollfd p{m_context->fd, POLLIN, 0};
    // A zero timeout makes poll return at once, so the read below runs only when the socket has
    // something to report.
    if (poll(&p, 1, 0) <= 0) return {};
    if (redisBufferRead(m_context) != REDIS_OK || redisGetReplyFromReader(m_context, &reply) != REDIS_OK) {
        fail();
        return {};
    }
    // If only part of a reply has arrived, reply is still null here; the bytes stay in the reader
    // for the next call.
    return RedisReply(static_cast<redisReply*>(reply));
}

RedisReply RedisConnection::command(const std::vector<std::string>& args) {
    if (!append(args)) return {};
    return read(true);
}

int RedisConnection::fd() const { return m_context ? m_context->fd : -1; }
