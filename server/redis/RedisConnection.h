#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/redis/RedisAddress.h"

struct redisContext;
struct redisReply;

/// One reply of Redis, owned. An empty one (no reply) means the connection failed.
class RedisReply {
public:
    RedisReply() = default;
    explicit RedisReply(redisReply* reply);

    explicit operator bool() const { return m_reply != nullptr; }
    bool isError() const;
    bool isNil() const;
    long long integer() const;
    std::string text() const;  // a string, status or error reply
    size_t size() const;       // elements of an array reply
    std::string element(size_t i) const;
    const redisReply* raw() const { return m_reply.get(); }

private:
    struct Free {
        void operator()(redisReply* reply) const;
    };
    std::unique_ptr<redisReply, Free> m_reply;
};

/// A blocking hiredis connection. Not thread-safe: one thread owns it.
class RedisConnection {
public:
    RedisConnection() = default;
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    /// Connects within `timeoutMs`; every later read or write also gives up after it.
    bool connect(const RedisAddress& address, int timeoutMs, std::string& error);
    bool connected() const { return m_context != nullptr; }
    void close();

    /// Sends one command and waits for its reply. An empty reply when the connection broke
    /// (it is then closed; `lastError` says why).
    RedisReply command(const std::vector<std::string>& args);
    /// Sends one command without waiting; replies are read in order with `read`.
    bool append(const std::vector<std::string>& args);
    /// The next reply; empty on a broken connection or, with `blocking` off, when none has
    /// arrived yet (then `lastError` stays empty).
    RedisReply read(bool blocking = true);
    /// The socket, for poll().
    int fd() const;
    const std::string& lastError() const { return m_error; }

private:
    void fail();

    redisContext* m_context = nullptr;
    std::string m_error;
};
