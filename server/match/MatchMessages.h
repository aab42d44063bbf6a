#pragma once

#include <string>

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
    static std::string result(const MatchPlayer* sides[2], int self);
    /// "endwifi_poe" with "success" and the state of a running match.
    static std::string resume(const MatchPlayer* sides[2], int self, int subjectcount, const std::string& cuttime,
                              const std::string& maxscore, const MatchQuestion& q, int sortid,
                              const std::string& poetrystime);
    static std::string resumeRefused(const char* state);
};
