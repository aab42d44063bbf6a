#pragma once

#include <string>
#include <vector>

/// Start-up shared by the desktop game and the scenario runner: options, the desktop host,
/// real time, and the application's launch. Returns the arguments it did not take, the
/// program name first; false when the game could not start.
bool bootDesktopGame(int argc, const char* const* argv, std::vector<std::string>& rest);

/// True when the arguments ask for the help text (`--help` or `-h`).
bool asksForHelp(int argc, const char* const* argv);
/// The help lines of the options every desktop program takes, with their defaults.
const char* desktopOptionsHelp();
