/*
 * Checks a given answer against the stored key and maps a category to a skill slot.
 */
#include "server/match/MatchQuestion.h"

#include <cstdlib>

bool MatchQuestion::judge(const std::string& given) const {
    if (answerYes.empty() || given.empty()) return false;
    if (poetype == "2") {
        // The key "床,月" is matched as "床月".
        std::string joined;
        for (char c : answerYes)
            if (c != ',') joined += c;
        return given == joined;
    }
    return given == answerYes;
}

int MatchQuestion::skillCategory() const {
    const long c = std::strtol(category.c_str(), nullptr, 10);
    // Wraps larger numbers: "5" gives 1, "6" gives 2; text without a number gives 1.
    return c >= 1 ? static_cast<int>((c - 1) % 4) + 1 : 1;
}
