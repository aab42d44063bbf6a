/*
 * Shows the director's running scene in one SDL window and passes the window's input back to the
 * director. open() builds the chain of window, SDL renderer, streaming texture and offscreen
 * Renderer. present() renders the scene into a Frame, uploads that to the texture and scales it
 * into the view's viewport. run() repeats the cycle of pumping events, ticking, presenting if a
 * redraw was asked for, and sleeping, while handle() turns SDL events into touches, edit box calls
 * or redraw requests. open() has to succeed before there is anything to present.
 */
#include "engine/render/DesktopWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "engine/base/View.h"
#include "engine/render/Renderer.h"
#include "engine/render/ResourceWarmup.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/UiLog.h"

namespace vd {
namespace {

// The mouse is the only finger, so its began, moved, ended and cancelled phases share one id.
constexpr int kTouchId = 1;

}  // namespace

DesktopWindow::DesktopWindow() = default;

// SDL frees a renderer's textures together with the renderer, so the texture has to go first, then
// the renderer, then the window it draws to.
DesktopWindow::~DesktopWindow() {
    if (m_window) ResourceWarmup::setEnabled(false);
    if (m_textInput) SDL_StopTextInput();
    if (m_texture) SDL_DestroyTexture(m_texture);
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    // SDL's video stays up for the process: shutting it down unloads the window system's
    // libraries while they still hold memory, and a later window would load them again.
    if (m_window) SDL_DestroyWindow(m_window);
}

// Calling this on an open window does nothing and answers true. When the window or its renderer
// cannot be made, the steps done so far are undone and m_window is null, so isOpen() stays false
// and a later call can try again.
bool DesktopWindow::open(const std::string& title) {
    if (m_window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        uiLog("no window: %s", SDL_GetError());
        return false;
    }
    const Size design = Director::getInstance()->getWinSize();
    // As large as the usable screen allows, never larger than the design size.
    SDL_Rect usable{0, 0, static_cast<int>(design.width), static_cast<int>(design.height)};
    // The design size preset above is what remains if SDL has no usable area to report.
    SDL_GetDisplayUsableBounds(0, &usable);
    // The 40 and 60 units held back keep the window clear of the screen's edges. A 720 x 1280
    // design on a usable 1920 x 1040 gives min(1, 2.61, 0.766), so the window opens at 551 x 980.
    const float fit = std::min({1.0f, (usable.w - 40) / design.width, (usable.h - 60) / design.height});
    // On a tiny screen these floors win over the fit, even if the window then exceeds the usable
    // area.
    const int w = std::max(160, static_cast<int>(design.width * fit));
    const int h = std::max(284, static_cast<int>(design.height * fit));
    m_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                SDL_WINDOW_RESIZABLE);
    if (!m_window) {
        uiLog("no window: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Without an accelerated renderer the software one still shows the same frames, though without
    // asking for vsync; run() paces itself either way.
    if (!m_renderer) m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!m_renderer) {
        uiLog("no window renderer: %s", SDL_GetError());
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // SDL reads this hint when a texture is created, so it has to be set before the call below for
    // the frame to be scaled smoothly.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Texture and frame renderer get the same rounded size, because present() uploads a whole
    // frame into the whole texture.
    const int fw = static_cast<int>(design.width + 0.5f);
    const int fh = static_cast<int>(design.height + 0.5f);
    m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, fw, fh);
    m_frameRenderer = std::make_unique<Renderer>(fw, fh);
    // The click that focuses the window is a touch as well.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Text input runs only while an edit box is being edited.
    SDL_StopTextInput();
    m_textInput = false;
    updateView();
    // Screens load what they draw as they are built, not on their first frame.
    ResourceWarmup::setEnabled(true);
    return true;
}

// Creates the director's view if there is none yet; a view that already exists keeps its design
// resolution and only learns the new window size.
void DesktopWindow::updateView() {
    if (!m_window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    auto* director = Director::getInstance();
    if (!director->getView()) {
        const Size design = director->getWinSize();
        director->setView(View::create("verseduel", Size(static_cast<float>(w), static_cast<float>(h))));
        director->getView()->setDesignResolutionSize(design.width, design.height, ResolutionPolicy::ShowAll);
    }
    director->getView()->setFrameSize(Size(static_cast<float>(w), static_cast<float>(h)));
}

Vec2 DesktopWindow::windowPointOf(const Vec2& designPoint) const {
    const View* view = Director::getInstance()->getView();
    return view ? view->convertToWindow(designPoint) : designPoint;
}

unsigned long DesktopWindow::nativeWindowId() const {
    if (!m_window) return 0;
    SDL_SysWMinfo info;
    // SDL compares this version with its own to know the layout of the struct, so it must be
    // filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(m_window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}

// Text input is brought up to date after the queue is drained, so if a click has just opened an
// edit box, the keyboard reaches it without waiting for the next call. Once m_closed is set, the
// events still queued are left alone.
bool DesktopWindow::pumpEvents() {
    SDL_Event event;
    while (!m_closed && SDL_PollEvent(&event)) handle(event);
    updateTextInput();
    return !m_closed;
}

void DesktopWindow::handle(const SDL_Event& event) {
    auto* director = Director::getInstance();
    switch (event.type) {
    case SDL_QUIT:
        m_closed = true;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            m_closed = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The scene itself has not changed, but its place in the window has, so the view is
            // updated first and a redraw is then requested explicitly.
            updateView();
            director->setNeedsRedraw();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // The window system lost what was shown (uncovered, moved to another screen).
            director->setNeedsRedraw();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // The flag pairs the two calls: one background call per minimise, however often SDL
            // repeats the event. A hook replaces the default, so if it does not stop the
            // animation, run() goes on ticking while minimised.
            if (!m_minimised) {
                m_minimised = true;
                if (m_hooks.onBackground) m_hooks.onBackground();
                else director->stopAnimation();
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            // These events also come without a minimise before them, for example when the window
            // is first shown; the flag keeps those from starting the animation.
            if (m_minimised) {
                m_minimised = false;
                if (m_hooks.onForeground) m_hooks.onForeground();
                else director->startAnimation();
            }
            break;
        case SDL_WINDOWEVENT_ENTER:
            m_pointerInside = true;
            break;
        case SDL_WINDOWEVENT_LEAVE:
            m_pointerInside = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Clearing m_mouseDown makes the later button release a no-op, so the touch is not
            // finished a second time. The event carries no position, hence the empty point.
            if (m_mouseDown) {
                m_mouseDown = false;
                SDL_CaptureMouse(SDL_FALSE);
                director->handleTouch(TouchPhase::Cancelled, kTouchId, Vec2());
            }
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        // A second press is ignored while a touch is running, so Began is always followed by Ended
        // or Cancelled before the next Began, unless the window goes away.
        if (event.button.button == SDL_BUTTON_LEFT && !m_mouseDown) {
            m_mouseDown = true;
            // Keep hearing the mouse when it leaves the window, to cancel the touch there.
            SDL_CaptureMouse(SDL_TRUE);
            director->handleTouch(TouchPhase::Began, kTouchId, Vec2(static_cast<float>(event.button.x),
                                                                     static_cast<float>(event.button.y)));
        }
        break;
    case SDL_MOUSEMOTION:
        // Movement without the button held is no touch, so hovering is not reported.
        if (m_mouseDown) {
            director->handleTouch(TouchPhase::Moved, kTouchId, Vec2(static_cast<float>(event.motion.x),
                                                                     static_cast<float>(event.motion.y)));
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && m_mouseDown) {
            m_mouseDown = false;
            SDL_CaptureMouse(SDL_FALSE);
            int w = 0, h = 0, wx = 0, wy = 0, gx = 0, gy = 0;
            SDL_GetWindowSize(m_window, &w, &h);
            SDL_GetWindowPosition(m_window, &wx, &wy);
            const Vec2 at(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            // SDL clamps the position to the window when it could not capture the mouse, so
            // the pointer's place on the screen decides as well.
            SDL_GetGlobalMouseState(&gx, &gy);
            // Bounds are half-open: a window 400 wide at screen x 100 accepts global x from 100 to
            // 499 and local x from 0 to 399. A single failing test turns the release into a
            // cancel, so dragging off a button does not press it.
            const bool inside = at.x >= 0 && at.y >= 0 && at.x < w && at.y < h && m_pointerInside &&
                                gx >= wx && gy >= wy && gx < wx + w && gy < wy + h;
            director->handleTouch(inside ? TouchPhase::Ended : TouchPhase::Cancelled, kTouchId, at);
        }
        break;
    case SDL_TEXTINPUT:
        director->setNeedsRedraw();
        // Typed characters arrive here, already composed by the keyboard layout or input method;
        // the key events below serve only for editing keys.
        if (EditBox* box = EditBox::getEditingBox()) box->insertText(event.text.text);
        break;
    case SDL_KEYDOWN:
        director->setNeedsRedraw();
        if (EditBox* box = EditBox::getEditingBox()) {
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_BACKSPACE) {
                box->deleteBackward();
            } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
                box->simulateReturn();
            } else if (key == SDLK_ESCAPE) {
                box->closeKeyboard();
            }
        }
        break;
    default:
        break;
    }
}

// Compares the box being edited with m_textInput and acts only on a difference, so SDL is started
// and stopped once per editing session although this runs on each pump.
void DesktopWindow::updateTextInput() {
    EditBox* box = EditBox::getEditingBox();
    if (box && !m_textInput) {
        // Place an input method's candidate list next to the box.
        auto toWindow = [&](float x, float y) {
            Node* parent = box->getParent();
            return windowPointOf(parent ? parent->convertToWorldSpace(Vec2(x, y)) : Vec2(x, y));
        };
        // The bounding box is in the parent's space, so the parent does the conversion to world
        // space. Design y points up and window y down, which makes the maximum y the top edge.
        const Rect r = box->getBoundingBox();
        const Vec2 topLeft = toWindow(r.getMinX(), r.getMaxY());
        const Vec2 bottomRight = toWindow(r.getMaxX(), r.getMinY());
        SDL_Rect rect{static_cast<int>(topLeft.x), static_cast<int>(topLeft.y),
                      static_cast<int>(bottomRight.x - topLeft.x), static_cast<int>(bottomRight.y - topLeft.y)};
        SDL_SetTextInputRect(&rect);
        SDL_StartTextInput();
        m_textInput = true;
    } else if (!box && m_textInput) {
        SDL_StopTextInput();
        m_textInput = false;
    }
}

// Draws unconditionally, whether or not a redraw was requested. A Cairo ARGB32 pixel and an SDL
// ARGB8888 pixel are both native-endian 32-bit words, so the upload needs no channel swap.
void DesktopWindow::present() {
    if (!m_window || !m_texture) return;
    m_frameRenderer->render(Director::getInstance()->getRunningScene());
    const Frame& frame = m_frameRenderer->frame();
    SDL_UpdateTexture(m_texture, nullptr, frame.data(), frame.stride());
    // The viewport need not cover the window; this black is what shows as the borders.
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    SDL_Rect dest{0, 0, w, h};
    if (const View* view = Director::getInstance()->getView()) {
        // The viewport counts from the lower-left corner; SDL from the top-left.
        const Rect& vp = view->getViewportRect();
        // With a window 360 x 800 and a viewport of 360 x 640 at y 80 from the bottom, the top
        // edge lands at 800 - 80 - 640 = 80. Adding 0.5 rounds to the nearest whole pixel.
        dest = {static_cast<int>(vp.origin.x + 0.5f), static_cast<int>(h - vp.origin.y - vp.size.height + 0.5f),
                static_cast<int>(vp.size.width + 0.5f), static_cast<int>(vp.size.height + 0.5f)};
    }
    SDL_RenderCopy(m_renderer, m_texture, nullptr, &dest);
    SDL_RenderPresent(m_renderer);
    ++m_presented;
}

bool DesktopWindow::presentIfChanged() {
    if (!Director::getInstance()->takeNeedsRedraw()) return false;
    present();
    return true;
}

// The beat is kept in `next`, the time in seconds at which the coming frame is due, apart from
// `last`, which measures the real time handed to tick().
void DesktopWindow::run(const std::function<bool()>& keepGoing) {
    auto* director = Director::getInstance();
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    auto seconds = [frequency](Uint64 ticks) { return static_cast<double>(ticks) / frequency; };
    Uint64 last = SDL_GetPerformanceCounter();
    double next = seconds(last);
    // An empty `keepGoing` means run until closed; it is not asked once the window is closed.
    while (pumpEvents() && (!keepGoing || keepGoing())) {
        if (!director->isAnimating()) {
            // In the background nothing ticks; wait for the window to come back.
            SDL_WaitEventTimeout(nullptr, 100);
            // Restarting both clocks keeps the time spent in the background out of the first tick
            // after returning.
            last = SDL_GetPerformanceCounter();
            next = seconds(last);
            continue;
        }
        const Uint64 now = SDL_GetPerformanceCounter();
        const double dt = seconds(now - last);
        last = now;
        // After a stall (a dragged window), one long frame rather than a burst of catch-up.
        director->tick(static_cast<float>(std::min(dt, 0.25)));
        // A frame that drew nothing has time for the screens that may open next.
        if (!presentIfChanged()) ResourceWarmup::warmNext();
        // Frames start on a fixed beat; a late one starts the beat again from now.
        next += director->getAnimationInterval();
        const double wait = next - seconds(SDL_GetPerformanceCounter());
        // At 60 frames a second the interval is 16.7 ms. Finishing 3 ms past the due time skips
        // the sleep but keeps the beat, so the next frame catches up; 23 ms past it exceeds a
        // whole interval and resets the beat.
        if (wait < -director->getAnimationInterval()) {
            next = seconds(SDL_GetPerformanceCounter());
        } else if (wait > 0.0005) {
            // SDL_Delay takes whole milliseconds: a wait of 10.7 ms becomes 11, and the 0.5 ms
            // threshold is where rounding first yields 1 rather than 0.
            SDL_Delay(static_cast<Uint32>(wait * 1000.0 + 0.5));
        }
    }
}

}  // namespace vd
