// The desktop window's frame loop on the idle main menu for 10 s on a private X server (Xvfb):
// CPU time of the whole process over wall time. The goal is at most 5% of one core;
// "cpu_pct_of_core" reports it. Argument 1 asks for a frame every tick, as the loop drew
// before it drew only on change, for comparison.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/host/DesktopHost.h"
#include "core/GameData.h"
#include "engine/base/Director.h"
#include "engine/network/HttpClient.h"
#include "engine/network/RecordingHttpTransport.h"
#include "engine/platform/Clock.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/DesktopWindow.h"
#include "scenes/match/GameMenuLayer.h"

namespace {

constexpr double kRunSeconds = 10.0;

// A private X server on a display it picks itself; -1 when there is none.
pid_t startXvfb(std::string& display) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p {fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        return -1;
    }
    display = ":" + number;
    return pid;
}

double cpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One X server for the process: SDL keeps its connection to the display, as the game does.
struct PrivateDisplay {
    PrivateDisplay() { pid = startXvfb(name); }
    ~PrivateDisplay() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::string name;
    pid_t pid = -1;
};

void BM_IdleMenuWindow(benchmark::State& state) {
    const bool everyFrame = state.range(0) != 0;
    state.SetLabel(everyFrame ? "drawing every frame" : "drawing on change");
    static PrivateDisplay s_display;
    const std::string& display = s_display.name;
    if (s_display.pid < 0) {
        state.SkipWithError("Xvfb is not installed or did not start");
        for (auto _ : state) {
        }
        return;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    char tmpl[] = "/tmp/vd-bench-idle-XXXXXX";
    const std::string dataDir = std::string(mkdtemp(tmpl)) + "/";
    vd::Clock::instance().useReal();
    auto* files = vd::FileUtils::getInstance();
    files->setWritablePath(dataDir);
    files->addSearchPath("res");
    vd::HttpClient::getInstance()->setTransport(std::make_shared<vd::RecordingHttpTransport>());
    HostActivity::install(std::make_unique<DesktopHost>());
    auto* data = GameData::getInstance();
    data->setUserID("bench-01");
    data->setUserName("李白");
    data->setUserDan("3");
    data->setUserMoney("1280");
    data->setIsConed(true);

    auto* director = vd::Director::getInstance();
    double cpu = 0, wall = 0;
    uint64_t presented = 0;
    for (auto _ : state) {
        auto window = std::make_unique<vd::DesktopWindow>();
        if (!window->open("Verse Duel")) {
            state.SkipWithError("no window on the private X server");
            break;
        }
        director->runWithScene(GameMenuLayer::createScene());
        // The menu's opening second (its entrance, the first pictures) is not idle.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        window->run([&] { return std::chrono::steady_clock::now() < until; });
        const uint64_t before = window->presentedFrames();
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        until = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(kRunSeconds));
        window->run([&] {
            if (everyFrame) director->setNeedsRedraw();
            return std::chrono::steady_clock::now() < until;
        });
        cpu += cpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        presented += window->presentedFrames() - before;
    }
    if (wall > 0) {
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
        state.counters["frames_shown_per_s"] = static_cast<double>(presented) / wall;
    }
    director->reset();
    std::filesystem::remove_all(dataDir);
}
BENCHMARK(BM_IdleMenuWindow)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
