// The real game, headless, driven by a scenario file (see ScenarioRunner.h).
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "game/DesktopBoot.h"
#include "tools/verseduel-sim/ScenarioRunner.h"

namespace {
// Turns the command line into one scenario run and the outcome into an exit status. Help is
// answered before anything boots; then bootDesktopGame gets the arguments, and the loop in main
// reads the time-out, shot folder and scenario name out of `rest`. The game is therefore already
// up when ScenarioRunner takes its first command. Status 0 is a pass, 1 a failed boot or a failed
// line, 2 a usage error or an unreadable scenario file.
constexpr double kDefaultTimeout = 10.0;

const char* kUsage = "usage: verseduel-sim [--timeout SECONDS] [OPTIONS] SCENARIO\n";

// Returns the status as well as printing, so main can end with `return usage()`. The text goes to
// stderr, while requested help goes to stdout.
int usage() {
    std::cerr << kUsage << "SCENARIO is a file of commands, or - for standard input; see --help.\n";
    return 2;
}

void printHelp() {
    std::cout << "verseduel-sim: the real Verse Duel game without a window, with real HTTP and real\n"
                 "sockets, driven by a scenario: one command a line (tap NAME, wait-for NAME, answer,\n"
                 "snapshot FILE.png, ...; the README lists them all). It ends with status 0 when every\n"
                 "line passed, 1 with the line that failed.\n"
                 "\n"
              << kUsage
              << "  SCENARIO                     a file of commands, or - for standard input\n"
                 "  --timeout SECONDS            how long a waiting command waits (default: "
              << kDefaultTimeout << ")\n"
              << "  --shots DIR                  where relative snapshot paths are written, each with\n"
                 "                               the layout check's findings beside it (FILE.txt)\n"
              << desktopOptionsHelp()
              << "\n"
                 "example:\n"
                 "  printf 'tap btnVisitorLogin\\nwait-for btnMatch 20\\n' | build/bin/verseduel-sim --data-dir /tmp/p1 -\n";
}
}  // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        printHelp();
        return 0;
    }
    std::vector<std::string> rest;
    if (!bootDesktopGame(argc, argv, rest)) {
        std::cerr << "verseduel-sim: the game could not start" << std::endl;
        return 1;
    }
    double timeout = kDefaultTimeout;
    std::string scenario;
    std::string shots;
    // Index 0 is skipped, as with argv. With "--timeout 5 a.txt" after it, i = 1 takes the 5
    // through ++i, and i = 3 sets the scenario.
    for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == "--timeout" && i + 1 < rest.size()) {
            timeout = std::atof(rest[++i].c_str());
        } else if (rest[i] == "--shots" && i + 1 < rest.size()) {
            shots = rest[++i];
        } else if (scenario.empty()) {
            scenario = rest[i];
        } else {
            return usage();
        }
    }
    if (scenario.empty()) return usage();

    ScenarioRunner runner(timeout, shots);
    bool ok = false;
    if (scenario == "-") {
        ok = runner.run(std::cin, "stdin");
    } else {
        std::ifstream file(scenario);
        // Tested before the run, because a stream that failed to open would read like a scenario
        // without lines.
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
