#pragma once

#include <random>
#include <vector>

#include "server/match/MatchQuestion.h"

class Database;

// Chooses the questions of a match: from the server's question bank when it holds enough
// playable questions, otherwise from a small built-in set so that a match can always run.
class MatchQuestionSource {
public:
    /// `db` may be null (built-in set only).
    explicit MatchQuestionSource(Database* db) : m_db(db) {}

    /// `count` distinct questions suited to `dan` when the pool allows, repeating only when
    /// it is smaller.
    std::vector<MatchQuestion> pick(int count, int dan, std::mt19937& rng);

    static const std::vector<MatchQuestion>& builtIn();

private:
    std::vector<MatchQuestion> fromBank(int count, int dan, std::mt19937& rng);

    Database* m_db;
};
