// Drawing the busiest screen, the main menu with its avatar and a pop-up open, in software.
// The goal is at most 25% of a 60 fps frame (16.7 ms); "frame_share_pct" reports it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/host/DesktopHost.h"
#include "core/GameData.h"
#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "engine/base/View.h"
#include "engine/network/HttpClient.h"
#include "engine/network/RecordingHttpTransport.h"
#include "engine/platform/Clock.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Frame.h"
#include "engine/render/Renderer.h"
#include "scenes/account/GameNetAlertLayer.h"
#include "scenes/match/GameMenuLayer.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

std::shared_ptr<vd::Scene> buildMenu(const std::string& dataDir) {
    vd::Clock::instance().useVirtual(1797991200000LL);
    auto* files = vd::FileUtils::getInstance();
    files->setWritablePath(dataDir);
    files->addSearchPath("res");
    vd::HttpClient::getInstance()->setTransport(std::make_shared<vd::RecordingHttpTransport>());
    HostActivity::install(std::make_unique<DesktopHost>());
    auto* director = vd::Director::getInstance();
    auto view = vd::View::create("bench", vd::Size(640, 1136), 1.0f);
    view->setDesignResolutionSize(640, 1136, vd::ResolutionPolicy::ShowAll);
    director->setView(view);

    // A cached avatar, so the circular clip is part of the picture.
    std::filesystem::create_directories(dataDir + "WeChat/Head");
    vd::Frame avatar(96, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) avatar.setPixel(x, y, {200, 120, 60, 255});
    avatar.writePng(dataDir + "WeChat/Head/HeadImgSelf.png");

    auto* data = GameData::getInstance();
    data->setUserID("bench-01");
    data->setUserName("李白");
    data->setUserDan("3");
    data->setUserMoney("1280");
    data->setIsConed(true);
    auto scene = GameMenuLayer::createScene();
    director->runWithScene(scene);
    director->tick(kFrameSeconds);
    if (auto alert = GameNetAlertLayer::create()) scene->addChild(alert, 800);
    director->tick(kFrameSeconds);
    return scene;
}

void BM_RenderBusiestScreen(benchmark::State& state) {
    char tmpl[] = "/tmp/vd-bench-render-XXXXXX";
    const std::string dataDir = std::string(mkdtemp(tmpl)) + "/";
    auto scene = buildMenu(dataDir);
    vd::Renderer renderer(640, 1136);
    renderer.render(scene.get());  // warm the image and glyph caches
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        renderer.render(scene.get());
        benchmark::DoNotOptimize(renderer.frame().data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_share_pct"] =
        100.0 * seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
    vd::Director::getInstance()->reset();
    std::filesystem::remove_all(dataDir);
}
BENCHMARK(BM_RenderBusiestScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
