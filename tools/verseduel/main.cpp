// The desktop game: boots the engine and runs the frame loop until a signal stops it.
#include <csignal>
#include <iostream>

#include "app/DesktopBoot.h"
#include "app/FrameLoop.h"

namespace {
volatile std::sig_atomic_t s_stop = 0;
void onSignal(int) { s_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::vector<std::string> rest;
    if (!bootDesktopGame(argc, argv, rest)) {
        std::cerr << "verseduel: the game could not start" << std::endl;
        return 1;
    }
    runFrameLoop([] { return s_stop == 0; });
    return 0;
}
