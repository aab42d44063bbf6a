#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

// The operator's page: GET /metrics on a loopback port of its own, answered on one thread
// from `page` (any other path is 404). Each connection takes one request and closes; a peer
// that is slow to send it is cut after a short deadline.
class MetricsEndpoint {
public:
    explicit MetricsEndpoint(std::function<std::string()> page);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    /// Binds 127.0.0.1:port (0 picks a free one). False with a reason.
    bool start(int port, std::string& error);
    /// Closes the listener and every connection. Idempotent.
    void stop();
    int port() const { return m_port; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::thread m_thread;
    int m_port = 0;
};
