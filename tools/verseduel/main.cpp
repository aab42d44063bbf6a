// The desktop game: boots the engine, then shows it in a window when a display is there
// (or --window is given; --headless forces the window off), otherwise runs the frame loop
// headless. A signal or closing the window ends it.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "game/DesktopBoot.h"
#include "app/FrameLoop.h"
#include "app/GameApplication.h"
#include "engine/audio/AudioEngine.h"
#include "engine/render/DesktopWindow.h"
#include "engine/render/SdlAudioBackend.h"

namespace {
volatile std::sig_atomic_t s_stop = 0;
void onSignal(int) { s_stop = 1; }

bool wantsWindow(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    bool window = display && *display;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) window = true;
        if (std::strcmp(argv[i], "--headless") == 0) window = false;
    }
    return window;
}
}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const bool window = wantsWindow(argc, argv);
    // Sound first: the login screen starts its music while it is built.
    if (window) {
        if (auto sound = vd::SdlAudioBackend::open()) vd::AudioEngine::getInstance()->setBackend(std::move(sound));
    }
    std::vector<std::string> rest;
    if (!bootDesktopGame(argc, argv, rest)) {
        std::cerr << "verseduel: the game could not start" << std::endl;
        return 1;
    }
    std::unique_ptr<vd::DesktopWindow> desktop;
    if (window) {
        desktop = std::make_unique<vd::DesktopWindow>();
        if (!desktop->open("Verse Duel")) {
            std::cerr << "verseduel: no window could be opened; running headless" << std::endl;
            desktop.reset();
        }
    }
    if (desktop) {
        GameApplication app;
        desktop->setHooks({[&app] { app.applicationDidEnterBackground(); },
                           [&app] { app.applicationWillEnterForeground(); }});
        desktop->run([] { return s_stop == 0; });
        desktop.reset();
    } else {
        runFrameLoop([] { return s_stop == 0; });
    }
    vd::AudioEngine::getInstance()->setBackend(nullptr);
    return 0;
}
