#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Touch.h"

#include <cstdint>
#include <memory>

namespace vd {

class ActionManager;
class EventDispatcher;
class Scene;
class Scheduler;
class TransitionScene;
class View;

/// Runs the frame loop and the scene. One per process, never destroyed (nodes may die late).
/// Main thread only.
class Director {
public:
    static Director* getInstance();

    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    /// The view sets the design size; without one the design size is 640 x 1136.
    void setView(std::shared_ptr<View> view);
    View* getView() const { return m_view.get(); }
    /// Design size (what every screen lays itself out in).
    Size getWinSize() const;
    Size getVisibleSize() const { return getWinSize(); }
    Vec2 getVisibleOrigin() const { return {}; }

    void setAnimationInterval(double seconds);
    double getAnimationInterval() const { return m_animationInterval; }
    void setDisplayStats(bool show) { m_displayStats = show; }
    bool isDisplayStats() const { return m_displayStats; }

    /// Starts the first scene at once (it enters now).
    void runWithScene(std::shared_ptr<Scene> scene);
    /// Replaces the running scene at the end of the current (or next) tick; a TransitionScene
    /// wraps the new scene in a timed change. Without a transition the old scene leaves then.
    void replaceScene(std::shared_ptr<Scene> scene);
    /// During a transition this is the transition scene.
    Scene* getRunningScene() const;
    bool isInTransition() const { return m_transition != nullptr; }
    /// The scene that runs once the pending change and any transition are over: the next
    /// scene (the incoming one of a transition), else the running scene. A node that must
    /// outlive a scene change is added here.
    Scene* getStayingScene() const;

    /// The background: tick does nothing until startAnimation.
    void stopAnimation() { m_animating = false; }
    void startAnimation() {
        m_animating = true;
        m_needsRedraw = true;
    }
    bool isAnimating() const { return m_animating; }

    /// One frame: HTTP replies, scheduler (timers, then per-frame steps), actions, then a
    /// pending scene change. `dt` is in seconds.
    void tick(float dt);
    uint64_t getTotalFrames() const { return m_totalFrames; }

    /// Something shown changed (a drawn property, the tree, a transition, an input), so the
    /// window must draw its next frame. Cheap: setters call it on every change.
    void setNeedsRedraw() { m_needsRedraw = true; }
    bool needsRedraw() const { return m_needsRedraw; }
    /// Whether a frame is due, clearing the request; the window asks once per frame.
    bool takeNeedsRedraw() {
        const bool due = m_needsRedraw;
        m_needsRedraw = false;
        return due;
    }
    double getTotalTime() const { return m_totalTime; }
    float getDeltaTime() const { return m_deltaTime; }

    Scheduler* getScheduler() const { return m_scheduler.get(); }
    ActionManager* getActionManager() const { return m_actionManager.get(); }
    EventDispatcher* getEventDispatcher() const { return m_eventDispatcher.get(); }

    /// Window pixels (top-left origin) to design coordinates through the view; without a view
    /// the window is the design area with y flipped.
    Vec2 convertToDesign(const Vec2& windowPoint) const;
    /// A touch in window pixels (converted through the view when there is one).
    void handleTouch(TouchPhase phase, int touchId, const Vec2& windowPoint);

    /// Back to a fresh engine for the next test: the scene leaves and is released; timers,
    /// actions, listeners, counters, the view and the settings are cleared.
    void reset();

private:
    Director();
    ~Director();

    void setNextScene(std::shared_ptr<Scene> next);
    void finishTransition();

    std::shared_ptr<View> m_view;
    std::unique_ptr<Scheduler> m_scheduler;
    std::unique_ptr<ActionManager> m_actionManager;
    std::unique_ptr<EventDispatcher> m_eventDispatcher;
    std::shared_ptr<Scene> m_runningScene;
    std::shared_ptr<Scene> m_nextScene;
    std::shared_ptr<TransitionScene> m_transition;
    double m_animationInterval = 1.0 / 60.0;
    bool m_displayStats = false;
    bool m_animating = true;
    bool m_needsRedraw = true;
    uint64_t m_totalFrames = 0;
    double m_totalTime = 0.0;
    float m_deltaTime = 0.0f;
};

}  // namespace vd
