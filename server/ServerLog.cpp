#include "server/ServerLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::mutex s_mutex;
std::atomic<bool> s_quiet{false};
std::atomic<bool> s_infoToStderr{false};
}  // namespace

void ServerLog::info(const std::string& line) {
    if (s_quiet.load()) return;
    std::lock_guard<std::mutex> lock(s_mutex);
    FILE* out = s_infoToStderr.load() ? stderr : stdout;
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

void ServerLog::error(const std::string& line) {
    std::lock_guard<std::mutex> lock(s_mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void ServerLog::setQuiet(bool quiet) { s_quiet.store(quiet); }

void ServerLog::setInfoToStderr(bool toStderr) { s_infoToStderr.store(toStderr); }
