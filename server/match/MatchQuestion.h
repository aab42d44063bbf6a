#pragma once

#include <string>

// One question of a match, as the server keeps it: the record the client is sent and the
// correct answer the server judges against.
struct MatchQuestion {
    std::string poetype;     // "1" text choice, "2" fill the blanks, "3" picture choice
    std::string category;    // "1".."4", the skill category that gives the bonus
    std::string answerYes;   // letter, or the missing characters joined with ","
    std::string difficulty;
    std::string poetryid;
    std::string title;
    std::string answer;      // fill the blanks: the candidate characters
    std::string a, b, c, d;  // options; for fill the blanks "A" is the hint
    std::string imgName;

    /// True when `given` (a letter, or the placed characters joined) is the right answer.
    bool judge(const std::string& given) const;
    /// The skill category 1..4 of this question.
    int skillCategory() const;
};
