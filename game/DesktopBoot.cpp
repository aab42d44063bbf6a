#include "game/DesktopBoot.h"

#include "app/GameApplication.h"
#include "app/host/DesktopHost.h"
#include "core/AppConfig.h"
#include "engine/platform/Clock.h"
#include "game/GameComposition.h"

bool bootDesktopGame(int argc, const char* const* argv, std::vector<std::string>& rest) {
    rest = AppConfig::getInstance()->applyCommandLine(argc, argv);
    vd::Clock::instance().useReal();
    HostActivity::install(std::make_unique<DesktopHost>());
    composeGame();
    GameApplication app;
    app.initGLContextAttrs();
    return app.applicationDidFinishLaunching();
}
