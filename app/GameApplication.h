#pragma once

#include <functional>
#include <memory>

namespace vd {
class Scene;
}

/// The application object the host hands to the engine. It holds no state of its own:
/// besides the engine entry points it carries the starters of the process-wide
/// background timers, so any screen may make a short-lived one just to call a starter.
class GameApplication {
public:
    /// What the application asks of the rendering surface.
    struct SurfaceAttributes {
        int red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
    };

    /// Before the rendering surface is created: RGBA 8-8-8-8, depth 24, stencil 8.
    void initGLContextAttrs();
    static const SurfaceAttributes& surfaceAttributes();

    /// Start-up: view, design resolution, frame rate, search path, the first screen.
    /// False when no first screen was installed.
    bool applicationDidFinishLaunching();
    /// The screen the game opens with; the game installs it as it is put together,
    /// since the screens sit above this layer.
    static void setFirstScene(std::function<std::shared_ptr<vd::Scene>()> factory);
    /// Stops the frame loop only; music and timers are left alone.
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();

    /// Starters of the process-wide timers (see BackgroundChecks).
    void startCheckToolTime1(int itemId);
    void startCheckToolTime2(int itemId);
    void startCheckGetTaskTime();
    void startCheckGiftTime();
    void startCheckNetWork();
    void resumeCheckNetWork();
};
