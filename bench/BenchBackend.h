#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "server/BackendServer.h"
#include "server/ServerLog.h"

// An in-process backend on a free loopback port, with the fixture poems and a scratch folder
// that goes with it; `adjust` sets what a benchmark needs beyond that.
struct BenchBackend {
    explicit BenchBackend(const std::function<void(ServerConfig&)>& adjust = {}) {
        char tmpl[] = "/tmp/vd-bench-backend-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp/vd-bench-backend";
        // A thousand clients hold a socket each on both sides.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        ServerConfig config;
        config.httpPort = 0;
        config.dataDir = dir;
        config.poetryDir = "tests/server/backend/fixtures/poetry";
        if (adjust) adjust(config);
        ServerLog::setQuiet(true);
        server = std::make_unique<BackendServer>(config);
        server->setMatchEnabled(false);
        std::string error;
        if (!server->start(error)) std::abort();
    }
    ~BenchBackend() {
        server->stop();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    BenchBackend(const BenchBackend&) = delete;
    BenchBackend& operator=(const BenchBackend&) = delete;

    std::string dir;
    std::unique_ptr<BackendServer> server;
};
