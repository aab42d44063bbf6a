// The first frame of a screen against its steady frame, drawn in software as the window
// draws them. Each screen starts from empty image and text caches, as in a fresh process.
// The second argument is the warm-up: 0 none (the first frame loads what it draws), 1 as the
// window does it (a screen loads what it draws as it enters), 2 the screen opened from the
// menu after the menu stood idle (it loads the screens it opens in its idle frames).
// The goal is a first frame at most twice a steady one: "first_over_steady" reports it;
// "enter_tick_ms" is the tick in which the screen is built and enters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/host/DesktopHost.h"
#include "core/GameData.h"
#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "engine/base/View.h"
#include "engine/network/HttpClient.h"
#include "engine/network/RecordingHttpTransport.h"
#include "engine/platform/Clock.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ImageCache.h"
#include "engine/render/Renderer.h"
#include "engine/render/ResourceWarmup.h"
#include "engine/render/TextPainter.h"
#include "scenes/account/LoginScene.h"
#include "scenes/items/NewPackageLayer.h"
#include "scenes/items/NewShopLayer.h"
#include "scenes/library/GameSubLibLayer.h"
#include "scenes/match/GameMenuLayer.h"
#include "scenes/practice/GameTrain1Layer.h"
#include "scenes/social/GameRankListLayer.h"
#include "scenes/social/GameSettingLayer.h"
#include "scenes/tasks/GameTaskLayer.h"

namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr int kSteadyFrames = 10;

using SceneMaker = std::function<std::shared_ptr<vd::Scene>()>;

template <class Layer>
SceneMaker overlay() {
    return [] {
        auto scene = vd::Scene::create();
        if (auto layer = Layer::create()) scene->addChild(layer);
        return scene;
    };
}

struct Screen {
    const char* name;
    SceneMaker make;
};

const std::vector<Screen>& screens() {
    static const std::vector<Screen> list = {
        {"Login", [] { return LoginScene::createScene(); }},
        {"Menu", [] { return GameMenuLayer::createScene(); }},
        {"Training", [] { return GameTrain1Layer::createScene(); }},
        {"QuestionLibrary", [] { return GameSubLibLayer::createScene(); }},
        {"Shop", overlay<NewShopLayer>()},
        {"Package", overlay<NewPackageLayer>()},
        {"Tasks", overlay<GameTaskLayer>()},
        {"Rankings", overlay<GameRankListLayer>()},
        {"Settings", overlay<GameSettingLayer>()},
    };
    return list;
}

void setUp(const std::string& dataDir) {
    vd::Clock::instance().useVirtual(1797991200000LL);
    auto* files = vd::FileUtils::getInstance();
    files->setWritablePath(dataDir);
    files->addSearchPath("res");
    vd::HttpClient::getInstance()->setTransport(std::make_shared<vd::RecordingHttpTransport>());
    HostActivity::install(std::make_unique<DesktopHost>());
    auto view = vd::View::create("bench", vd::Size(640, 1136), 1.0f);
    view->setDesignResolutionSize(640, 1136, vd::ResolutionPolicy::ShowAll);
    vd::Director::getInstance()->setView(view);
    auto* data = GameData::getInstance();
    data->setUserID("bench-01");
    data->setUserName("李白");
    data->setUserLV("4");
    data->setUserDan("3");
    data->setUserStar("2");
    data->setUserMoney("1280");
    data->setIsConed(true);
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_FirstFrame(benchmark::State& state) {
    const Screen& screen = screens()[static_cast<size_t>(state.range(0))];
    const int mode = static_cast<int>(state.range(1));
    const bool warm = mode != 0;
    static const char* const kModes[] = {" cold", " warmed", " after the idle menu"};
    state.SetLabel(std::string(screen.name) + kModes[mode]);
    char tmpl[] = "/tmp/vd-bench-first-XXXXXX";
    const std::string dataDir = std::string(mkdtemp(tmpl)) + "/";
    setUp(dataDir);
    vd::Renderer renderer(640, 1136);
    auto* director = vd::Director::getInstance();
    double first = 0, steady = 0, entering = 0;
    for (auto _ : state) {
        vd::ImageCache::destroyInstance();
        vd::TextPainter::destroyInstance();
        vd::ResourceWarmup::setEnabled(false);
        vd::ResourceWarmup::setEnabled(warm);
        if (mode == 2) {
            director->replaceScene(GameMenuLayer::createScene());
            director->tick(kFrameSeconds);
            while (vd::ResourceWarmup::warmNext()) {
            }
        }
        std::shared_ptr<vd::Scene> scene = screen.make();
        // The tick in which the screen enters, as when a button opens it.
        entering += millisecondsOf([&] {
            director->replaceScene(scene);
            director->tick(kFrameSeconds);
        });
        const double ms = millisecondsOf([&] { renderer.render(director->getRunningScene()); });
        first += ms;
        state.SetIterationTime(ms / 1000.0);
        std::vector<double> later;
        for (int i = 0; i < kSteadyFrames; ++i) {
            director->tick(kFrameSeconds);
            later.push_back(millisecondsOf([&] { renderer.render(director->getRunningScene()); }));
        }
        std::sort(later.begin(), later.end());
        steady += later[later.size() / 2];
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_ms"] = first / n;
    state.counters["steady_ms"] = steady / n;
    state.counters["enter_tick_ms"] = entering / n;
    state.counters["first_over_steady"] = first / steady;
    vd::ResourceWarmup::setEnabled(false);
    director->reset();
    std::filesystem::remove_all(dataDir);
}

void screenArgs(benchmark::internal::Benchmark* b) {
    for (int mode = 0; mode <= 2; ++mode) {
        // The login screen and the menu itself are not opened from the menu.
        for (size_t i = mode == 2 ? 2 : 0; i < screens().size(); ++i) b->Args({static_cast<long>(i), mode});
    }
}
BENCHMARK(BM_FirstFrame)->Apply(screenArgs)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
