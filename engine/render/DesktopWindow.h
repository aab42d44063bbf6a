#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/Geometry.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace vd {

class Renderer;

/// The game in a desktop window (SDL2): the rendered frame scaled to fit with borders (the
/// show-all policy), the mouse as a finger (began, moved, ended; cancelled when released
/// outside the window or when the window loses focus), text input from the keyboard or an
/// input method into the edit box being edited, minimising as going to the background.
/// The window is the director's view: its size is the view's frame size. One window per
/// process; main thread only.
class DesktopWindow {
public:
    struct Hooks {
        /// Called when the window is minimised and restored; by default they stop and start
        /// the director's animation.
        std::function<void()> onBackground;
        std::function<void()> onForeground;
    };

    DesktopWindow();
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    /// Opens the window titled `title`, as large as the screen allows up to the design size.
    /// False, with a log line, when there is no display.
    bool open(const std::string& title);
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    bool isOpen() const { return m_window != nullptr; }

    /// Handles every pending event; false once the window was closed.
    bool pumpEvents();
    /// Draws the running scene and shows it.
    void present();
    /// Draws and shows the running scene only when something shown changed since the last
    /// frame (the director's redraw request). True when a frame was shown.
    bool presentIfChanged();
    /// Frames shown since the window opened.
    uint64_t presentedFrames() const { return m_presented; }
    /// The frame loop: events, a tick of real time at the director's interval while it is
    /// animating, and the picture when it changed, until the window is closed or `keepGoing`
    /// answers false. It sleeps to the next frame, so an unchanged screen costs next to nothing.
    void run(const std::function<bool()>& keepGoing = nullptr);

    /// Where a design point lies in window coordinates (top-left origin), for tests that
    /// click through the window system.
    Vec2 windowPointOf(const Vec2& designPoint) const;
    /// The window's handle in the window system (the X11 window id), 0 when unknown.
    unsigned long nativeWindowId() const;

private:
    void handle(const SDL_Event& event);
    void updateView();
    void updateTextInput();

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    std::unique_ptr<Renderer> m_frameRenderer;
    Hooks m_hooks;
    bool m_closed = false;
    bool m_mouseDown = false;
    bool m_pointerInside = true;
    bool m_textInput = false;
    bool m_minimised = false;
    uint64_t m_presented = 0;
};

}  // namespace vd
