#pragma once

#include <cstdint>
#include <string>

// One line per event on stdout (info) or stderr (error), whole lines even across threads:
// plain text by default, or one JSON object a line for log collectors.
// Callers never pass tokens, keys or secrets.
class ServerLog {
public:
    enum class Format { Text, Json };

    // One answered request: what was asked, by whom (public id, never the token), how it
    // ended and how long it took.
    struct Request {
        std::string method;
        std::string path;
        std::string type;      // "" when the body did not parse
        int64_t publicId = 0;  // 0 when unknown
        int status = 0;
        std::string outcome;  // the reply's state
        int64_t micros = 0;
    };

    // One client message a match server handled: the game, the message type, whose (public
    // id), what went back to that player first (the reply type, "none" when nothing did) and
    // how long the handling took.
    struct MatchMessage {
        std::string game;  // "quiz" or "fly"
        std::string type;
        int64_t publicId = 0;  // 0 before the player is known
        std::string outcome;
        int64_t micros = 0;
    };

    static void info(const std::string& line);
    static void error(const std::string& line);
    static void request(const Request& r);
    static void matchMessage(const MatchMessage& m);
    /// Tests silence the per-request lines; errors still print.
    static void setQuiet(bool quiet);
    /// Whether request and match message lines print, so callers can skip gathering what
    /// only they show.
    static bool wantsRequestLines();
    /// Set once at start, before other threads log.
    static void setFormat(Format format);
    /// Info lines to stderr instead of stdout, for a run whose stdout is its data.
    static void setInfoToStderr(bool toStderr);
};
