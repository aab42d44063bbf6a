#pragma once

#include <optional>
#include <set>
#include <string>

#include "server/match/FlyVerseSource.h"

// Judges one line of a fly-flower turn against the bank, the key word and the lines the
// match has had.
class FlyJudge {
public:
    enum class Verdict { Accepted, Unknown, NoWord, Repeat };

    struct Judgement {
        Verdict verdict = Verdict::Unknown;
        std::string line;  // the normal form
        FlyVerse verse;    // when accepted
    };

    /// `given` holds the normal forms accepted so far.
    static Judgement judge(const FlyVerseSource& source, const std::string& word,
                           const std::set<std::string>& given, const std::string& text);

    /// The verdict as the "state" of the judgement message.
    static const char* state(Verdict verdict);
};
