#pragma once

#include <sys/types.h>

#include <string>

// A private redis-server for one test: a temporary folder, a free loopback port, nothing
// saved, stopped by its pid when the object dies.
class RedisServer {
public:
    RedisServer() = default;
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    /// Starts it and waits until it answers. False with a reason; `missing` is set when the
    /// program is not installed (the caller skips then).
    bool start(std::string& error, bool& missing);
    void stop();
    /// redis://127.0.0.1:PORT
    std::string url() const;

private:
    bool startOnce(const std::string& program, std::string& error);

    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_dir;
};
