#include "server/ServerLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::mutex s_mutex;
std::atomic<bool> s_quiet{false};
}  // namespace

void ServerLog::info(const std::string& line) {
    if (s_quiet.load()) return;
    std::lock_guard<std::mutex> lock(s_mutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void ServerLog::error(const std::string& line) {
    std::lock_guard<std::mutex> lock(s_mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void ServerLog::setQuiet(bool quiet) { s_quiet.store(quiet); }
