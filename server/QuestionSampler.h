#pragma once

#include <ostream>
#include <random>
#include <string>

#include "server/match/MatchQuestion.h"

class Database;
struct ServerConfig;

// Shows what the match server deals: questions picked for a dan exactly as a match picks
// them, one JSON object a line with the question, its options, the right answer and where
// it comes from (collection, poem title and author).
class QuestionSampler {
public:
    /// The server's data folder opened and its bank imported as a start would, then
    /// config.sampleQuestions questions for config.sampleDan written to `out`.
    static bool run(const ServerConfig& config, std::ostream& out, std::string& error);

    /// Writes `count` questions for `dan` to `out`; false when the bank has none.
    static bool sample(Database& db, int count, int dan, std::mt19937& rng, std::ostream& out);

    /// The line written for one question.
    static std::string line(Database& db, const MatchQuestion& q);
};
