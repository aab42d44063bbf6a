/*
 * Helps tests start outside programs by finding the executable and loopback ports for it. A port
 * is tested by really binding it and closing the socket again, so the answer describes that moment
 * and reserves nothing.
 */
#include "tests/support/ServerPrograms.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>

namespace {

// Binds `port` (0: any) on loopback; the bound port, 0 when taken.
int tryBind(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof addr;
    int bound = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        bound = ntohs(addr.sin_port);
    close(fd);
    return bound;
}

}  // namespace

namespace ServerPrograms {

int freePort() { return tryBind(0); }

int freePortRange(int count) {
    // Below the kernel's ephemeral range, so that outgoing connections do not take them.
    std::mt19937 pick(std::random_device{}());
    // Both bounds are inclusive: for 3 ports the highest start is 29997 and the last port used
    // 29999. The count must not exceed 10000.
    std::uniform_int_distribution<int> start(20000, 30000 - count);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int first = start(pick);
        // Counts ports up to the first taken one; a gap discards the whole run and a new random
        // start is tried, 50 times at most.
        int free = 0;
        while (free < count && tryBind(first + free) == first + free) ++free;
        if (free == count) return first;
    }
    return 0;
}

std::string find(const std::string& name) {
    std::string dirs = "/usr/sbin:/usr/bin:/usr/local/sbin:/usr/local/bin";
    if (const char* path = std::getenv("PATH")) dirs += std::string(":") + path;
    std::istringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        // An empty PATH entry is skipped; it would otherwise look for the program in the root
        // folder.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace ServerPrograms
