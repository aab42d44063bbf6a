/*
 * Turns an address string into a socket path or a host and port, chosen by its prefix, and back
 * into text for logs; a non-empty socketPath is what marks the socket form.
 */
#include "server/redis/RedisAddress.h"

#include <cstdlib>

bool RedisAddress::parse(const std::string& url, RedisAddress& out, std::string& error) {
    static const std::string kUnix = "unix:";
    static const std::string kTcp = "redis://";
    // Starting from defaults drops whatever the caller's object held, so a failed parse also
    // overwrites it.
    out = RedisAddress{};
    if (url.compare(0, kUnix.size(), kUnix) == 0) {
        out.socketPath = url.substr(kUnix.size());
        if (out.socketPath.empty()) {
            error = "no socket path after unix:";
            return false;
        }
        return true;
    }
    if (url.compare(0, kTcp.size(), kTcp) != 0) {
        error = "not redis://HOST:PORT or unix:PATH";
        return false;
    }
    std::string rest = url.substr(kTcp.size());
    if (rest.find_first_of("@/?") != std::string::npos) {
        error = "only redis://HOST:PORT is understood (no user, password, database or options)";
        return false;
    }
    // Without a colon, rfind gives npos and the whole rest becomes the host, leaving the port at
    // 6379; "cache:7000" splits into "cache" and 7000.
    const size_t colon = rest.rfind(':');
    out.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        char* end = nullptr;
        const long n = std::strtol(port.c_str(), &end, 10);
        // A non-zero *end means trailing text, as in "70x"; a number too big for long is clamped
        // by strtol and fails the range test.
        if (port.empty() || *end || n < 1 || n > 65535) {
            error = "bad port in the Redis address";
            return false;
        }
        out.port = static_cast<int>(n);
    }
    if (out.host.empty()) {
        error = "no host in the Redis address";
        return false;
    }
    return true;
}

std::string RedisAddress::describe() const {
    return socketPath.empty() ? host + ":" + std::to_string(port) : socketPath;
}
