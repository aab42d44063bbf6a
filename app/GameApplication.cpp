/*
 * Connects the engine's life cycle and the process-wide timers to the director. Start-up prepares
 * the view and search path, then asks the installed factory for the first scene, so setFirstScene
 * must come before applicationDidFinishLaunching. Each starter opens its own GlobalTimer with a
 * BackgroundChecks callback that repeats until the callback or someone else stops it.
 */
#include "app/GameApplication.h"

#include "app/BackgroundChecks.h"
#include "core/GlobalTimer.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/base/View.h"
#include "engine/platform/FileUtils.h"
#include "engine/base/Scene.h"

namespace {
GameApplication::SurfaceAttributes s_surface;
// Kept at file level because GameApplication objects are short-lived and hold no state.
std::function<std::shared_ptr<vd::Scene>()> s_firstScene;
constexpr float kDesignWidth = 640.0f;
constexpr float kDesignHeight = 1136.0f;
}  // namespace

void GameApplication::initGLContextAttrs() { s_surface = {8, 8, 8, 8, 24, 8}; }

// All zeros until initGLContextAttrs has run.
const GameApplication::SurfaceAttributes& GameApplication::surfaceAttributes() { return s_surface; }

bool GameApplication::applicationDidFinishLaunching() {
    auto* director = vd::Director::getInstance();
    // A view that the host has already set is kept; otherwise one of the design size is made,
    // since the next call needs a view.
    if (!director->getView()) {
        director->setView(vd::View::create("test", vd::Size(kDesignWidth, kDesignHeight), 1.0f));
    }
    director->getView()->setDesignResolutionSize(kDesignWidth, kDesignHeight,
                                                 vd::ResolutionPolicy::ShowAll);
    director->setDisplayStats(false);
    // runFrameLoop reads this interval to pace its frames.
    director->setAnimationInterval(1.0 / 60.0);
    // Added before the factory runs, so that files the first screen loads can be found under
    // "res".
    vd::FileUtils::getInstance()->addSearchPath("res");
    auto scene = s_firstScene ? s_firstScene() : nullptr;
    // Covers both a missing factory and one that failed to build its scene.
    if (!scene) return false;
    director->runWithScene(scene);
    return true;
}

void GameApplication::setFirstScene(std::function<std::shared_ptr<vd::Scene>()> factory) {
    s_firstScene = std::move(factory);
}

void GameApplication::applicationDidEnterBackground() { vd::Director::getInstance()->stopAnimation(); }

void GameApplication::applicationWillEnterForeground() {
    vd::Director::getInstance()->startAnimation();
}

// The item id travels through the timer to the callback, which looks for it among the worn
// records. The 10 seconds must agree with kToolTick, or the counter drifts from real time.
void GameApplication::startCheckToolTime1(int itemId) {
    GlobalTimer::gTime1()->Open(BackgroundChecks::checkToolTime1, itemId, 10.0f, 0.0f,
                                vd::kRepeatForever, false);
}

void GameApplication::startCheckToolTime2(int itemId) {
    GlobalTimer::gTime2()->Open(BackgroundChecks::checkToolTime2, itemId, 10.0f, 0.0f,
                                vd::kRepeatForever, false);
}

void GameApplication::startCheckGetTaskTime() {
    GlobalTimer::gTime3()->Open(BackgroundChecks::checkGetTaskTime, 0, 1.0f, 0.0f,
                                vd::kRepeatForever, false);
}

void GameApplication::startCheckGiftTime() {
    GlobalTimer::gTime4()->Open(BackgroundChecks::checkGiftTime, 0, 60.0f, 0.0f,
                                vd::kRepeatForever, false);
}

void GameApplication::startCheckNetWork() {
    GlobalTimer::gTimeNet()->Open(BackgroundChecks::onCheckNetwork1, 0, 1.0f, 0.0f,
                                  vd::kRepeatForever, false);
}

// Counterpart of the Pause in onCheckNetwork1; call it when alerts may appear again.
void GameApplication::resumeCheckNetWork() { GlobalTimer::gTimeNet()->Resume(); }
