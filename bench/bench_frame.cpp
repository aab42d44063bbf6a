// One frame of a busy screen: 500 nodes, 200 running actions, 50 timers.
#include "engine/base/ActionManager.h"
#include "engine/base/Actions.h"
#include "engine/base/Director.h"
#include "engine/base/Node.h"
#include "engine/base/Scene.h"
#include "engine/base/Scheduler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
// Atomic because any thread of the program may allocate; relaxed order is enough since only the
// total matters.
std::atomic<long long> s_allocations{0};
}

// Counting every heap allocation of the program, to check the tick makes none. GCC takes
// malloc/free inside replacement new/delete for a mismatch; here they are the allocator.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero size asks for one byte, because malloc(0) may return null and would then be mistaken
    // for running out of memory.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Goes through the single-object form, so an array allocation is counted once.
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The sized forms are replaced as well, so that memory from malloc above goes back through free
// whichever form the compiler picks.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr double kFrameBudgetSeconds = 1.0 / 60.0;

// Builds the scene and hands it to the Director. The timer lambdas capture this object's address,
// so it must stay in place and outlive the ticks that run them.
struct BusyScene {
    std::shared_ptr<vd::Scene> scene;
    int timerCalls = 0;

    BusyScene() {
        // Clears what an earlier benchmark left in the shared Director, so only this scene's load
        // is measured.
        vd::Director::getInstance()->reset();
        scene = vd::Scene::create();
        vd::Director::getInstance()->runWithScene(scene);
        // 20 panels of 24 nodes each plus the panels themselves: 500 nodes with the scene.
        int made = 0;
        for (int p = 0; p < 20; ++p) {
            auto panel = vd::Node::create();
            scene->addChild(panel, p % 3);
            ++made;
            // The cap of 499 shortens the last panel: 19 full panels make 475 nodes, and the
            // twentieth adds itself and 23 children.
            for (int i = 0; i < 24 && made < 499; ++i, ++made) {
                auto n = vd::Node::create();
                n->setContentSize(vd::Size(40, 40));
                n->setPosition(vd::Vec2(float(i * 20), float(p * 50)));
                panel->addChild(n, i % 4);
                const int index = p * 24 + i;
                // The first 200 child positions get an action: all of panels 0 to 7 (192) and the
                // first 8 children of panel 8.
                if (index < 200) {
                    // The two moves cancel out and the fade returns to 255, so the load stays the
                    // same however many iterations run. One cycle takes 1.4 seconds and ends with
                    // an empty callback.
                    n->runAction(vd::RepeatForever::create(vd::Sequence::create(
                        vd::Spawn::create(vd::MoveBy::create(0.7f, vd::Vec2(30, 0)), vd::FadeTo::create(0.7f, 90)),
                        vd::Spawn::create(vd::MoveBy::create(0.7f, vd::Vec2(-30, 0)), vd::FadeTo::create(0.7f, 255)),
                        vd::CallFunc::create(n->weakHandle(), [] {}))));
                }
                // Picks positions 0, 8, 16 and so on up to 392, which makes 50 timers. Each is due
                // about every 15 ticks.
                if (index % 8 == 0 && index / 8 < 50) {
                    n->schedule([this](float) { ++timerCalls; }, 0.25f, "poll");
                }
            }
        }
    }

    // Tears the scene down in the destructor body, while timerCalls still exists for the lambdas
    // that refer to it.
    ~BusyScene() {
        scene.reset();
        vd::Director::getInstance()->reset();
    }
};

// Reports an average, so rare allocations show as a fraction: 5 in 1000 ticks give 0.005.
void reportAllocations(benchmark::State& state, long long allocations) {
    state.counters["allocs_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

// Wall time per tick as a percentage of the 16.7 ms frame.
void reportFrameShare(benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
    // A tick of 0.167 ms, for example, comes out as about 1 percent.
    const double perTick = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
    state.counters["frame_pct"] = benchmark::Counter(100.0 * perTick / kFrameBudgetSeconds);
}

void BM_DirectorTick(benchmark::State& state) {
    BusyScene busy;
    auto* director = vd::Director::getInstance();
    // 120 ticks are two seconds of scene time, enough for a full action cycle and several firings
    // of each timer before counting starts.
    for (int i = 0; i < 120; ++i) {
        director->tick(kFrame);  // warm up: every vector at its working size
    }
    const long long before = s_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        director->tick(kFrame);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The difference is computed before the call, so allocations made while storing the counters
    // are not included.
    reportAllocations(state, s_allocations.load() - before);
    reportFrameShare(state, elapsed);
    benchmark::DoNotOptimize(busy.timerCalls);
}
BENCHMARK(BM_DirectorTick)->Unit(benchmark::kMicrosecond);

// The engine-base phases alone (scheduler and actions), without the HTTP reply pump.
void BM_SchedulerAndActions(benchmark::State& state) {
    BusyScene busy;
    auto* director = vd::Director::getInstance();
    // Warms up with whole ticks, as in BM_DirectorTick, so both benchmarks start from the same
    // state.
    for (int i = 0; i < 120; ++i) {
        director->tick(kFrame);
    }
    const long long before = s_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        director->getScheduler()->update(kFrame);
        director->getActionManager()->update(kFrame);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    reportAllocations(state, s_allocations.load() - before);
    reportFrameShare(state, elapsed);
    benchmark::DoNotOptimize(busy.timerCalls);
}
BENCHMARK(BM_SchedulerAndActions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
