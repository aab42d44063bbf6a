// The real game, headless, driven by a scenario file (see ScenarioRunner.h).
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "game/DesktopBoot.h"
#include "tools/verseduel-sim/ScenarioRunner.h"

namespace {
int usage() {
    std::cerr << "usage: verseduel-sim [--timeout SECONDS] [--content-overrides FILE.json]\n"
                 "                     [--settings FILE.json] [--data-dir DIR] SCENARIO\n"
                 "SCENARIO is a file of commands, or - for standard input.\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> rest;
    if (!bootDesktopGame(argc, argv, rest)) {
        std::cerr << "verseduel-sim: the game could not start" << std::endl;
        return 1;
    }
    double timeout = 10.0;
    std::string scenario;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == "--timeout" && i + 1 < rest.size()) {
            timeout = std::atof(rest[++i].c_str());
        } else if (scenario.empty()) {
            scenario = rest[i];
        } else {
            return usage();
        }
    }
    if (scenario.empty()) return usage();

    ScenarioRunner runner(timeout);
    bool ok = false;
    if (scenario == "-") {
        ok = runner.run(std::cin, "stdin");
    } else {
        std::ifstream file(scenario);
        if (!file) {
            std::cerr << "verseduel-sim: cannot read " << scenario << std::endl;
            return 2;
        }
        ok = runner.run(file, scenario);
    }
    if (!ok) {
        std::cerr << "verseduel-sim: FAILED " << runner.error() << std::endl;
        return 1;
    }
    std::cout << "verseduel-sim: scenario passed" << std::endl;
    return 0;
}
