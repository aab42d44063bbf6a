#pragma once

#include <string>
#include <vector>

struct QuestionRecord;

// The quality rules of the question bank, each a named test the importer applies, and the
// check every question passes before it is stored.
class QuestionRules {
public:
    /// Shortest and longest clause a question may quote or blank.
    static constexpr size_t kMinLine = 4;
    static constexpr size_t kMaxLine = 9;

    /// The sentences of a poem's text (up to 。？！；) cut into clauses, keeping only the
    /// sentences that are verse: every clause a whole line of Han characters, no quotation,
    /// no spoken cue, no enumeration.
    static std::vector<std::vector<std::string>> verseSentences(const std::string& body);

    /// Non-empty and nothing but Han characters.
    static bool isHanText(const std::string& text);

    /// A clause as it stands between two punctuation marks, of kMinLine..kMaxLine Han
    /// characters: never a fragment cut out of a longer line.
    static bool isWholeVerseLine(const std::string& clause);

    /// Prose or dialogue: a piece that quotes speech ("曰：", quotation marks) or whose
    /// clauses run long, as the prose pieces of the Chu ci do.
    static bool isProse(const std::string& body);

    /// A Yuan piece from a play (its title names the play before "・"): arias between
    /// spoken parts and stage directions, not lyrics on their own.
    static bool isPlayText(const std::string& title);

    /// Four options that a player can only tell apart by knowing the verse: distinct,
    /// none empty, all of the same number of characters.
    static bool sameForm(const std::vector<std::string>& options);

    /// The candidates of a fill-the-blanks question: each missing character occurs as often
    /// as the answer holds it, every other candidate once.
    static bool blanksOnceInCandidates(const std::vector<std::string>& missing,
                                       const std::vector<std::string>& candidates);

    /// The members a question of its kind needs for the client to show and answer it:
    /// four distinct options with the answer among them (text and picture), or a verse of
    /// 5 or 7 pieces whose blanks the candidates fill. `why` says what is wrong.
    static bool playable(const QuestionRecord& q, std::string* why = nullptr);
};
