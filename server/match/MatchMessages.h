#pragma once

#include <string>

#include "server/match/FlyLine.h"
#include "server/match/MatchPlayer.h"
#include "server/match/MatchQuestion.h"

// The JSON bodies the match server sends. Values are JSON strings except "sortid" (an
// integer), "poetrys" (an object) and the item lists (arrays of objects), as the client reads
// them. `self` is the side (0 = "A", 1 = "B") of the receiver: its own "userid" member
// carries its token, the opponent's only the public id.
class MatchMessages {
public:
    static std::string simple(const char* type);
    static std::string joinQuiz(const MatchPlayer* sides[2], int self, const std::string& maxscore,
                                const MatchQuestion& first);
    static std::string joinFly(const MatchPlayer* sides[2], int self, const std::string& flystr,
                               const std::string& ansp, int seconds);
    static std::string nextQuestion(const MatchQuestion& q, int sortid);
    /// `toSender` gives "answer_result_self", otherwise "answer_result".
    static std::string answerResult(bool toSender, bool correct, const std::string& otherans,
                                    const std::string& number, const std::string& skillnumber, int subjectcount);
    static std::string waymsg(int expression);
    /// A fly-flower match's result carries `fly` too.
    static std::string result(const MatchPlayer* sides[2], int self, const FlyOutcome* fly = nullptr);
    /// "endwifi_poe" with "success" and the state of a running match.
    static std::string resume(const MatchPlayer* sides[2], int self, int subjectcount, const std::string& cuttime,
                              const std::string& maxscore, const MatchQuestion& q, int sortid,
                              const std::string& poetrystime);
    static std::string resumeRefused(const char* state);

    // Fly-flower play. Sides are letters, numbers are decimal texts.
    /// "fly_judge": `state` is "ok" (to both, with the poem) or the reason of a refusal (to
    /// the sender alone).
    static std::string flyJudge(const char* state, const FlyLine& line, int turn);
    /// "fly_turn": whose turn it is, its number and the seconds it has left.
    static std::string flyTurn(int side, int turn, int64_t leftSeconds);
    /// "fly_end": why the match ended and the winner's letter ("" for a draw).
    static std::string flyEnd(const std::string& reason, int winner);
    /// "endwifi_fly" with "success": the state of a running fly-flower match.
    static std::string flyResume(const MatchPlayer* sides[2], int self, const std::string& word, int turnSide,
                                 int seconds, int64_t leftSeconds, int turn, const std::vector<FlyLine>& lines);
};
