/*
 * Drives each frame and owns the running scene, the pending scene and any transition between two
 * scenes. A tick hands out network replies, steps timers and actions, advances the transition and
 * only then takes up a scene left by replaceScene. Scene changes go through setNextScene, which
 * first ends a transition still under way, and finishTransition makes the incoming scene the
 * running one. Touches are converted to design coordinates here and passed to the event
 * dispatcher.
 */
#include "engine/base/Director.h"

#include "engine/base/ActionManager.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Scene.h"
#include "engine/base/Scheduler.h"
#include "engine/base/TransitionScene.h"
#include "engine/base/View.h"

#include "engine/network/HttpClient.h"

#include <cstdio>

namespace vd {

namespace {
constexpr Size kDefaultDesignSize(640.0f, 1136.0f);
}

Director* Director::getInstance() {
    // Deliberately never deleted: nodes held in statics may be destroyed after main returns.
    static Director* s_instance = new Director();
    return s_instance;
}

Director::Director()
    : m_scheduler(std::make_unique<Scheduler>()),
      m_actionManager(std::make_unique<ActionManager>()),
      m_eventDispatcher(std::make_unique<EventDispatcher>()) {}

Director::~Director() = default;

void Director::setView(std::shared_ptr<View> view) {
    m_view = std::move(view);
}

Size Director::getWinSize() const {
    return m_view ? m_view->getDesignResolutionSize() : kDefaultDesignSize;
}

void Director::setAnimationInterval(double seconds) {
    // Zero, negative and NaN values all fail this test and leave the old interval in place.
    if (seconds > 0.0) {
        m_animationInterval = seconds;
    }
}

void Director::runWithScene(std::shared_ptr<Scene> scene) {
    if (!scene) {
        std::fprintf(stderr, "vd: runWithScene without a scene is ignored\n");
        return;
    }
    if (m_runningScene) {
        std::fprintf(stderr, "vd: runWithScene while a scene runs; replacing it\n");
    }
    setNextScene(std::move(scene));
}

void Director::replaceScene(std::shared_ptr<Scene> scene) {
    if (!scene) {
        std::fprintf(stderr, "vd: replaceScene without a scene is ignored\n");
        return;
    }
    if (!m_runningScene) {
        setNextScene(std::move(scene));
        return;
    }
    // Only stored here, so a timer or action may ask for a new scene without its own being torn
    // down under it. A second request before the change replaces the first.
    m_nextScene = std::move(scene);
}

Scene* Director::getRunningScene() const {
    return m_runningScene.get();
}

Scene* Director::getStayingScene() const {
    Scene* scene = m_nextScene ? m_nextScene.get() : m_runningScene.get();
    // The cast of a null scene gives null, so without any scene the result is nullptr.
    if (auto* transition = dynamic_cast<TransitionScene*>(scene)) return transition->getInScene();
    return scene;
}

void Director::setNextScene(std::shared_ptr<Scene> next) {
    if (m_transition) {
        // A newer change ends the one under way at once.
        finishTransition();
    }
    // The old scene must not have left yet, as the dispatcher skips listeners whose node is no
    // longer running.
    m_eventDispatcher->cancelAllTouches();
    m_needsRedraw = true;
    // Read after finishTransition, so this is the scene that came in and not the transition that
    // wrapped it.
    std::shared_ptr<Scene> old = m_runningScene;
    if (auto transition = std::dynamic_pointer_cast<TransitionScene>(next)) {
        m_transition = transition;
        m_runningScene = transition;
        // The old scene does not exit here; finishTransition lets it leave once the transition
        // hands it back. It is null when nothing was running.
        transition->begin(old);
        transition->onEnter();
        return;
    }
    if (old) {
        old->onExit();
        old->cleanup();
    }
    m_runningScene = std::move(next);
    if (m_runningScene) {
        m_runningScene->onEnter();
    }
    // `old` goes out of scope here: the old scene dies unless someone else holds it.
}

void Director::finishTransition() {
    // Requires a transition under way. The local reference keeps it alive, and the cleared member
    // means that the exit hooks below already see no transition.
    std::shared_ptr<TransitionScene> transition = std::move(m_transition);
    m_transition.reset();
    std::shared_ptr<Scene> outgoing;
    std::shared_ptr<Scene> incoming = transition->end(outgoing);
    if (outgoing) {
        outgoing->onExit();
        outgoing->cleanup();
    }
    transition->onExit();
    transition->cleanup();
    // No onEnter is called here for the incoming scene, and until this line getRunningScene still
    // returns the transition.
    m_runningScene = std::move(incoming);
}

void Director::tick(float dt) {
    if (!m_animating) {
        return;
    }
    ++m_totalFrames;
    m_totalTime += dt;
    m_deltaTime = dt;
    HttpClient::getInstance()->dispatchResponses();
    m_scheduler->update(dt);
    m_actionManager->update(dt);
    if (m_transition) {
        // A transition draws both scenes at its own progress.
        m_needsRedraw = true;
        // Done before the pending scene is looked at, so a transition that ends in this tick is
        // not cut short by it.
        if (m_transition->advance(dt)) finishTransition();
    }
    if (m_nextScene) {
        setNextScene(std::move(m_nextScene));
        m_nextScene.reset();
    }
}

Vec2 Director::convertToDesign(const Vec2& windowPoint) const {
    if (m_view) {
        return m_view->convertToDesign(windowPoint);
    }
    // Without a view, window point (10, 100) becomes (10, 1036).
    return {windowPoint.x, kDefaultDesignSize.height - windowPoint.y};
}

void Director::handleTouch(TouchPhase phase, int touchId, const Vec2& windowPoint) {
    // A touch changes what is shown more often than not (a pressed button); the frame it
    // costs is not worth tracking each widget's state for.
    m_needsRedraw = true;
    m_eventDispatcher->dispatchTouch(phase, touchId, convertToDesign(windowPoint));
}

void Director::reset() {
    m_nextScene.reset();
    m_eventDispatcher->cancelAllTouches();
    if (m_transition) {
        // Makes the incoming scene the running one, so the block below lets it leave as well.
        finishTransition();
    }
    if (m_runningScene) {
        m_runningScene->onExit();
        m_runningScene->cleanup();
        m_runningScene.reset();
    }
    // Cleared after the scene has left, so timers, actions and listeners added by its exit hooks
    // go too.
    m_actionManager->removeAllActions();
    m_scheduler->unscheduleAll();
    m_eventDispatcher->removeAllEventListeners();
    m_eventDispatcher->setEnabled(true);
    m_view.reset();
    m_animationInterval = 1.0 / 60.0;
    m_displayStats = false;
    m_animating = true;
    m_needsRedraw = true;
    m_totalFrames = 0;
    m_totalTime = 0.0;
    m_deltaTime = 0.0f;
}

}  // namespace vd
