/*
 * Starts the desktop game in a fixed order: options, real clock, host, composition, launch. It
 * also answers the help option, which a caller can check without starting anything.
 */
#include "game/DesktopBoot.h"

#include <cstring>

#include "app/GameApplication.h"
#include "app/host/DesktopHost.h"
#include "core/AppConfig.h"
#include "engine/platform/Clock.h"
#include "game/GameComposition.h"

bool bootDesktopGame(int argc, const char* const* argv, std::vector<std::string>& rest) {
    // Options come first, so that the later steps can already see the configured values.
    rest = AppConfig::getInstance()->applyCommandLine(argc, argv);
    vd::Clock::instance().useReal();
    HostActivity::install(std::make_unique<DesktopHost>());
    // Must precede the launch, which needs the first scene installed here.
    composeGame();
    GameApplication app;
    app.initGLContextAttrs();
    return app.applicationDidFinishLaunching();
}

bool asksForHelp(int argc, const char* const* argv) {
    // Starts at 1 because entry 0 is the program name. Null entries are skipped, as strcmp cannot
    // take them, and the help flag counts at any position.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) return true;
    }
    return false;
}

const char* desktopOptionsHelp() {
    return "  --data-dir DIR               the player's writable folder (default: $VERSEDUEL_DATA_DIR,\n"
           "                               else $XDG_DATA_HOME/verseduel, else ~/.local/share/verseduel)\n"
           "  --content-overrides FILE.json  keys merged over res/Content.json, e.g. the server's\n"
           "                               address (default: $VERSEDUEL_CONTENT_OVERRIDES, else none)\n"
           "  --settings FILE.json         keys merged over res/settings.json (default:\n"
           "                               $VERSEDUEL_SETTINGS, else none)\n"
           "  -h, --help                   this text\n";
}
