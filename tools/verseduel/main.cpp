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
// Runs the same game in a window or headless and ties both loops to one stop flag. The choice is
// made before the boot because the audio backend depends on it, but the window itself opens only
// after the boot has succeeded. A signal ends the run by making the loop's predicate false, so
// main still gets to tear down the window and detach the audio.
volatile std::sig_atomic_t s_stop = 0;
// Does no more than set the flag, since a signal handler may do very little else; the loops notice
// it when they next ask their predicate.
void onSignal(int) { s_stop = 1; }

// An empty DISPLAY counts as none. The flags override it and the last one wins: "--window
// --headless" gives false.
bool wantsWindow(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    bool window = display && *display;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) window = true;
        if (std::strcmp(argv[i], "--headless") == 0) window = false;
    }
    return window;
}


void printHelp() {
    std::cout << "verseduel: the Verse Duel game, a head-to-head quiz on Chinese classical poetry. It\n"
                 "opens a window when there is a display (the mouse is the finger), otherwise it runs\n"
                 "headless. It plays against the servers named in res/Content.json (127.0.0.1 by default).\n"
                 "\n"
                 "usage: verseduel [--window | --headless] [OPTIONS]\n"
                 "  --window                     open a window (default when $DISPLAY is set)\n"
                 "  --headless                   no window, no sound: only the frame loop runs\n"
              << desktopOptionsHelp()
              << "\n"
                 "example:\n"
                 "  build/bin/verseduel --window --data-dir /tmp/player1 --content-overrides var/play-overrides.json\n";
}
}  // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        printHelp();
        return 0;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const bool window = wantsWindow(argc, argv);
    // Sound first: the login screen starts its music while it is built.
    if (window) {
        // A null backend is not passed on, and the start continues without it.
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
            // The empty pointer is what selects the headless loop below.
            desktop.reset();
        }
    }
    if (desktop) {
        // The hooks hold `app` by reference, so it must outlive the window; that is why the window
        // is reset inside this block, before `app` goes out of scope.
        GameApplication app;
        desktop->setHooks({[&app] { app.applicationDidEnterBackground(); },
                           [&app] { app.applicationWillEnterForeground(); }});
        desktop->run([] { return s_stop == 0; });
        desktop.reset();
    } else {
        runFrameLoop([] { return s_stop == 0; });
    }
    // Reached from both loops, so the backend is let go before main returns, not during static
    // destruction.
    vd::AudioEngine::getInstance()->setBackend(nullptr);
    return 0;
}
