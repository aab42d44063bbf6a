#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/base/Event.h"
#include "engine/base/Layer.h"
#include "engine/base/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/WidgetLookup.h"

class GameData;

/// What every screen shares: the build step from the layout named after the class, typed
/// widget lookup, button press feedback, scene changes, pop-up placement, the toast, named
/// events owned by the screen, and background music. Screens add only their particulars.
/// Main thread only.
class GameScreen : public vd::Layer {
public:
    /// How a button reacts to its touch events.
    enum class Press {
        Scaled,      // 0.95 on began, 1.0 on cancel/end; click sound and action on end
        Ended,       // click sound and action on end, no scaling
        EndedSilent, // action on end only
        Began,       // action on began only: no sound, no scaling
    };
    enum class SceneChange { Fade, FlipX, None };

    /// Makes a full-screen scene holding a new screen of type T; nullptr when its build fails.
    template <class T>
    static std::shared_ptr<vd::Scene> makeScene() {
        auto screen = vd::makeNode<T>();
        if (!screen) return nullptr;
        auto scene = vd::Scene::create();
        scene->addChild(screen);
        return scene;
    }

    /// Replaces the running scene, with a 0.3 s fade or a 0.5 s horizontal flip.
    static void changeScene(const std::shared_ptr<vd::Scene>& scene,
                            SceneChange change = SceneChange::Fade);

    /// Shows a toast over this screen. Toasts do not queue; their nodes stay, transparent.
    virtual void alertMessage(const std::string& text);

    vd::Node* getRoot() const { return m_root.get(); }

    /// Loads the images, fonts and glyphs the screen as built draws, before its first frame.
    void onEnter() override;

protected:
    /// The common build step: base layer, layout `layoutName` sized to the window and laid
    /// out, added as the root; `GameData` taken. False when the layout cannot be loaded.
    bool initScreen(const std::string& layoutName);

    /// The widget of that name and kind in the layout; a missing one aborts loudly.
    template <class T>
    T* bindWidget(const std::string& name) {
        return vd::findWidget<T>(m_root.get(), name);
    }

    /// Attaches a press handler with the given feedback to a button.
    void bindButton(vd::Button* button, Press press, std::function<void()> action);
    /// Press feedback for a handler that must see the raw touch event as well.
    static void pressFeedback(vd::Node* sender, vd::Widget::TouchEventType type);

    /// Positions a 640 x 1136 pop-up so that it is centred, and adds it over this screen.
    void addPopup(const std::shared_ptr<vd::Node>& popup, int zOrder = 100);
    static void centrePopup(vd::Node* popup);
    /// Makes this screen swallow every touch that reaches it (a modal pop-up).
    void makeModal(std::function<void()> onTouchEnded = nullptr);

    /// Registers the screen's listener for a named event, taking the name over from any
    /// earlier screen's listener; it is removed when the screen dies, and the name goes back
    /// to the newest earlier screen still alive.
    void listenEvent(const std::string& name, int priority,
                     std::function<void(vd::EventCustom*)> handler);

    /// Stops the current track and starts `path`, looping.
    static void playMusic(const std::string& path);

    /// A call that does nothing once this screen is gone.
    std::function<void()> guarded(std::function<void()> fn);
    std::weak_ptr<void> owner() { return weak_from_this(); }

    /// Toast placement; `GameTrain1Layer` shows its toasts higher and shorter.
    virtual float toastY() const { return 380.0f; }
    virtual float toastDuration() const { return 2.5f; }

    std::shared_ptr<vd::Node> m_root;
    GameData* m_gameData = nullptr;
};
