#pragma once

#include <functional>
#include <istream>
#include <sstream>
#include <string>
#include <utility>

/// Runs a scenario against the running game in real time: one command a line.
///
///   tap NAME               tap the topmost visible widget NAME (waits for it to appear)
///   tap-any NAME...        tap the first of the widgets that is visible and enabled
///   touch X Y              tap a point in design coordinates
///   type NAME TEXT         type TEXT (the rest of the line) into edit box NAME
///   fly-until NAME[,NAME...] SECS [LINE...]
///                          in a fly-flower match, on each of the player's turns sends the
///                          first LINE not tried yet that holds the key word, until one of
///                          the NAMEs shows (up to SECS); with no line left the turn runs out
///   wait SECONDS           let the game run
///   wait-for NAME [SECS]   wait until NAME is visible
///   wait-gone NAME [SECS]  wait until NAME is no longer visible
///   expect-text NAME TEXT  wait until NAME shows TEXT (the rest of the line)
///   expect-visible NAME    wait until NAME is visible
///   expect-toast TEXT      wait until a toast shows TEXT
///   dump                   print the running scene's widget tree
///   snapshot FILE.png      write a picture of the screen, and beside it FILE.txt with the
///                          layout check's findings (relative paths go to the shot folder)
///   log                    print requests, events and toasts as they happen
///   hold-replies SECONDS   hand on every later backend reply that much later (0: off)
///   # ...                  a comment
///
/// Waiting commands give up after the time-out (10 s unless set) and fail the run.
class ScenarioRunner {
public:
    explicit ScenarioRunner(double timeoutSeconds, std::string shotDir = "")
        : m_timeout(timeoutSeconds), m_shotDir(std::move(shotDir)) {}

    /// Runs every line; false at the first failure, with the reason in `error()`.
    bool run(std::istream& in, const std::string& sourceName);
    const std::string& error() const { return m_error; }

private:
    bool runLine(const std::string& line);
    bool flyUntil(std::istringstream& in);
    /// Ticks the game until `done` holds or `seconds` pass; true when it held.
    bool waitUntil(double seconds, const std::function<bool()>& done);
    void tick(double seconds);
    /// No scene change under way (touches are ignored during one).
    static bool settled();
    void startLog();
    void pollToasts();
    bool fail(const std::string& why);
    void writeFindings(const std::string& shotPath);

    double m_timeout;
    std::string m_shotDir;
    std::string m_error;
    bool m_logging = false;
    size_t m_toastsSeen = 0;
};
