#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

// The real server binary as a child process, read until its ready line.
class ServerProcess {
public:
    /// Starts it on free ports over `dataDir` with the test poetry, the texts of `overrides`
    /// and any `extra` options; true once it says it is ready.
    bool start(const std::string& binary, const std::string& dataDir, const std::string& overrides,
               const std::vector<std::string>& extra = {});
    void kill9();
    /// SIGTERM; true when it then exits cleanly.
    bool terminate();
    ~ServerProcess() { kill9(); }
    int port() const { return m_port; }
    /// The quiz match port of the ready line (0 when the process has none).
    int quizPort() const { return m_quizPort; }
    /// The metrics page's port of the ready line (0 when it is off).
    int metricsPort() const { return m_metricsPort; }

    /// verseduel-server in the folder of the running test program.
    static std::string binaryPath();

private:
    void closeOutput();

    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    int m_quizPort = 0;
    int m_metricsPort = 0;
    std::thread m_drain;
};
