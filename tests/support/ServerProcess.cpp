/*
 * Runs the server as a child whose standard output is a pipe, and learns its ports from the ready
 * line printed there. After that line a thread empties the pipe for the rest of the child's life.
 * Both ways of stopping reap the child first and then join that thread, because its read ends when
 * the child's end of the pipe closes.
 */
#include "tests/support/ServerProcess.h"

#include <climits>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

bool ServerProcess::start(const std::string& binary, const std::string& dataDir, const std::string& overrides,
                          const std::vector<std::string>& extra) {
    // The zero ports let the server choose; the chosen ones come back in the ready line. The
    // poetry folder is relative, so the working directory must be the source root.
    std::vector<std::string> args = {binary,          "--data-dir",  dataDir, "--http-port",
                                     "0",             "--quiz-port", "0",     "--fly-port",
                                     "0",             "--poetry-dir", "tests/server/backend/fixtures/poetry",
                                     "--content-overrides", overrides};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // These pointers point into the strings of args, which must not change from here to execv().
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(binary.c_str(), argv.data());
        // Reached only when execv() fails. _exit() skips the exit handlers and stream buffers
        // copied from the test program.
        _exit(127);
    }
    // While the parent held this end open, reads would not see the end of the output after the
    // child's death, and joining the drain thread would hang.
    close(out[1]);
    m_out = out[0];
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[512];
        ssize_t n = read(m_out, buf, sizeof buf);
        // The child closed its output before it was ready. Its pid is kept, so kill9() or the
        // destructor still reaps it.
        if (n <= 0) return false;
        text.append(buf, static_cast<size_t>(n));
        size_t at = text.find("ready http=");
        // Waits for the newline, since a read may stop in the middle of a number. From "ready
        // http=4012 quiz=4013", the text after 11 characters parses as 4012.
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (end != std::string::npos) {
            const std::string line = text.substr(at, end - at);
            m_port = std::stoi(line.substr(11));
            auto number = [&line](const char* name) {
                const size_t p = line.find(name);
                return p == std::string::npos ? 0 : std::stoi(line.substr(p + std::strlen(name)));
            };
            m_quizPort = number(" quiz=");
            m_metricsPort = number(" metrics=");
            // The server logs a line per request: keep reading so that it never blocks on
            // a full pipe. The read ends when the process does.
            m_drain = std::thread([fd = m_out] {
                char sink[4096];
                while (read(fd, sink, sizeof sink) > 0) {
                }
            });
            return true;
        }
    }
    return false;
}

void ServerProcess::kill9() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    // Reaping avoids a zombie, and clearing the pid makes a second call, such as the destructor's,
    // do nothing.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    closeOutput();
}

bool ServerProcess::terminate() {
    if (m_pid <= 0) return false;
    kill(m_pid, SIGTERM);
    int status = 0;
    // 500 rounds of 10 ms give the server about 5 seconds to exit; then it is killed and the
    // result is false.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            closeOutput();
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        poll(nullptr, 0, 10);
    }
    kill9();
    return false;
}

void ServerProcess::closeOutput() {
    // Join before close: the thread still reads this descriptor number, which could be reused once
    // closed.
    if (m_drain.joinable()) m_drain.join();
    if (m_out >= 0) close(m_out);
    m_out = -1;
}

std::string ServerProcess::binaryPath() {
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/verseduel-server";
}
