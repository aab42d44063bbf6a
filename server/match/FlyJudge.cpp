/*
 * Judges a line in steps that go from cheap to costly: the key word must occur in the normalised
 * text, the line must not be in the given set, and the bank must know it. The first test that
 * fails fixes the verdict, and j.line carries the normal form whatever the outcome.
 */
#include "server/match/FlyJudge.h"

FlyJudge::Judgement FlyJudge::judge(const FlyVerseSource& source, const std::string& word,
                                    const std::set<std::string>& given, const std::string& text) {
    Judgement j;
    j.line = source.normalise(text);
    const std::string key = source.normalise(word);
    // The cheap checks go first: a line without the word or a repeat needs no bank lookup.
    if (key.empty() || j.line.find(key) == std::string::npos) {
        // Text that normalises to nothing is reported as unknown, not as lacking the word.
        j.verdict = j.line.empty() ? Verdict::Unknown : Verdict::NoWord;
        return j;
    }
    if (given.count(j.line)) {
        j.verdict = Verdict::Repeat;
        return j;
    }
    std::optional<FlyVerse> verse = source.find(j.line);
    if (!verse) {
        j.verdict = Verdict::Unknown;
        return j;
    }
    j.verdict = Verdict::Accepted;
    j.verse = std::move(*verse);
    return j;
}

const char* FlyJudge::state(Verdict verdict) {
    switch (verdict) {
        case Verdict::Accepted:
            return "ok";
        case Verdict::NoWord:
            return "noword";
        case Verdict::Repeat:
            return "repeat";
        case Verdict::Unknown:
            break;
    }
    return "unknown";
}
