#pragma once

#include <string>

// One line per event on stdout (info) or stderr (error), whole lines even across threads.
// Callers never pass tokens, keys or secrets.
class ServerLog {
public:
    static void info(const std::string& line);
    static void error(const std::string& line);
    /// Tests silence the per-request lines; errors still print.
    static void setQuiet(bool quiet);
    /// Info lines to stderr instead of stdout, for a run whose stdout is its data.
    static void setInfoToStderr(bool toStderr);
};
