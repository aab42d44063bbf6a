#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/network/HttpTransport.h"

/// Wraps the HTTP client's transport and prints each request and its outcome. Player
/// tokens ("userid" values) and the WeChat secret, code and tokens are masked: they are
/// credentials.
class LoggingTransport : public vd::HttpTransport {
public:
    explicit LoggingTransport(std::shared_ptr<vd::HttpTransport> inner) : m_inner(std::move(inner)) {}

    /// Puts a logging wrapper around the shared client's current transport.
    static void install();

    vd::HttpResult perform(const vd::HttpRequest& request, int connectTimeoutSec,
                           int readTimeoutSec) override;
    vd::HttpResult perform(const vd::HttpRequest& request, int connectTimeoutSec, int readTimeoutSec,
                           const std::atomic<bool>& cancel) override;

    /// Holds every reply that many milliseconds before handing it on, like a slow network
    /// (0: none). Read when a transfer starts; any thread.
    static void setHoldMillis(int millis) { s_holdMillis = millis; }

    /// A body or address with the value of every credential field ("userid", "secret",
    /// "code", "access_token", "refresh_token") replaced by "***".
    static std::string maskTokens(const std::string& text);

private:
    static void hold(int millis, const std::atomic<bool>* cancel);

    std::shared_ptr<vd::HttpTransport> m_inner;
    static std::atomic<int> s_holdMillis;
};
