#pragma once

#include <string>

// Where a Redis server listens: `redis://HOST[:PORT]` (port 6379 when left out) or
// `unix:PATH` for a socket file.
struct RedisAddress {
    std::string host;  // empty for a socket file
    int port = 6379;
    std::string socketPath;

    /// False with a one-line reason when `url` is neither form. The reason never quotes the
    /// URL, which a deployment may have given a password in.
    static bool parse(const std::string& url, RedisAddress& out, std::string& error);
    /// "HOST:PORT" or the socket path, for log lines.
    std::string describe() const;
};
