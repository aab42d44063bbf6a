#pragma once

#include <cstddef>
#include <cstdint>

struct ServerConfig;

// Timings and sizes of the match server. The defaults follow what the game client does
// (its reveal and display steps before a question becomes answerable, its 3-2-1 countdown);
// tests shrink them to run fast.
struct MatchSettings {
    int subjectCount = 5;           // questions per match ("SubjectCount")
    int doubleQuestion = 5;         // the question that scores double
    int64_t answerMs = 10000;       // answer time per question ("AnswerSubTime")
    int64_t leadInMs = 3300;        // from sending a question until the client lets the player answer
    int64_t doubleLeadInMs = 1500;  // extra announcement before the double question
    int64_t countdownMs = 4000;     // from "join" until the play screen asks for question 1
    int64_t graceMs = 3000;         // slack on every server deadline for late clients
    int64_t botWaitMs = 3000;       // a lone player gets a bot after this
    int64_t botMinDelayMs = 2000;   // bot answer delay after the question becomes answerable
    int64_t botMaxDelayMs = 6000;
    int64_t reclaimMs = 120000;     // a finished room is kept this long for rejoin and results
    int64_t abandonMs = 900000;     // hard bound on any room's life (fromConfig raises it
                                    // above the longest match the settings allow)
    int flyTurnSeconds = 15;        // "time" of a fly-flower match ("FlyTurnTime")
    int flyLineLimit = 20;          // lines that end a fly-flower match in a draw ("FlyLineLimit")
    int64_t flyRejoinMs = 30000;    // a fly-flower player away longer loses
    size_t maxMessageBytes = 16 * 1024;   // one client message, deciphered
    size_t maxOutputBytes = 256 * 1024;   // unread output before a client is dropped
    size_t maxConnections = 4096;
    size_t maxPerAddress = 256;     // open connections from one peer address
    int64_t handshakeMs = 10000;    // a connection that neither waits nor plays is closed after this
    int loops = 0;                  // event loop threads; 0 is one per core
    int64_t nodeTtlMs = 3000;       // past one node: a node whose heartbeat is this old is gone

    /// Defaults with the answer time, question count and bot wait of the server's config.
    static MatchSettings fromConfig(const ServerConfig& config);

    /// Points that fill a score bar: every question answered at once, the double one twice.
    double maxScore() const;

    /// From sending question `q` until the client lets the player answer it.
    int64_t leadInFor(int q) const { return leadInMs + (q == doubleQuestion ? doubleLeadInMs : 0); }
    /// From sending question `q` until the server moves on without the players: the lead-in,
    /// the answer time, a second of display and the grace.
    int64_t questionDeadlineMs(int q) const { return leadInFor(q) + answerMs + 1000 + graceMs; }
    /// The longest a room can run by its own deadlines, from forming until its result
    /// has been kept for `reclaimMs`: nobody asks for a question, every one runs out.
    int64_t longestRoomMs() const;
};
