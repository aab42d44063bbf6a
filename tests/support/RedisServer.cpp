/*
 * Starts a private redis-server on a free loopback port for tests and removes it with its folder
 * afterwards. start() finds the program and makes up to three attempts; each clears the one
 * before, forks the server and polls it until it answers a PING. stop() is used both between
 * attempts and by the destructor, so it has to cope with a server that never ran or has already
 * ended.
 */
#include "tests/support/RedisServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "server/redis/RedisConnection.h"

namespace {

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed again so that Redis can bind the port itself. The result is 0 if either call
// fails.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

std::string findProgram() {
    for (const char* path : {"/usr/bin/redis-server", "/usr/local/bin/redis-server", "/usr/sbin/redis-server"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

}  // namespace

RedisServer::~RedisServer() { stop(); }

bool RedisServer::start(std::string& error, bool& missing) {
    const std::string program = findProgram();
    // `missing` lets the caller tell a machine without Redis from a Redis that would not start.
    missing = program.empty();
    if (missing) {
        error = "redis-server is not installed";
        return false;
    }
    // A port found free may be taken by another test program before Redis binds it: try again.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (startOnce(program, error)) return true;
    return false;
}

bool RedisServer::startOnce(const std::string& program, std::string& error) {
    // Ends the previous attempt's process and folder before m_pid and m_dir are overwritten, as
    // they would otherwise be lost.
    stop();
    char tmpl[] = "/tmp/vd-redis-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error = "no temporary folder";
        return false;
    }
    m_dir = tmpl;
    m_port = freePort();
    const std::string port = std::to_string(m_port);
    m_pid = fork();
    if (m_pid == 0) {
        // The empty --save value and appendonly "no" turn persistence off, so the server keeps its
        // data in memory only.
        execl(program.c_str(), program.c_str(), "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "",
              "--appendonly", "no", "--dir", m_dir.c_str(), "--logfile", (m_dir + "/redis.log").c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child without running the test program's
        // exit handlers or flushing its copied output buffers a second time.
        _exit(127);
    }
    RedisAddress address;
    address.host = "127.0.0.1";
    address.port = m_port;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        RedisConnection c;
        std::string why;
        if (c.connect(address, 500, why)) {
            const RedisReply pong = c.command({"PING"});
            // An open port is not enough: the server counts as ready once it answers a command
            // without an error.
            if (pong && !pong.isError()) return true;
        }
        // Notices a server that quit early, for example because its port was taken, without
        // waiting out the 10 seconds. waitpid has reaped the process, so m_pid is cleared to keep
        // stop() from signalling an id that may be reused.
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            error = "redis-server ended at start on port " + std::to_string(m_port);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "redis-server did not answer within 10 s";
    return false;
}

void RedisServer::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        bool ended = false;
        // Allows 500 waits of 10 ms, about 5 seconds, for an orderly exit. After that SIGKILL
        // cannot be ignored, so the blocking waitpid is sure to reap the process.
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            if (!ended) usleep(10000);
        }
        if (!ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    // With m_pid at -1 and m_dir empty, a second call does nothing.
    m_dir.clear();
}

std::string RedisServer::url() const { return "redis://127.0.0.1:" + std::to_string(m_port); }
