#pragma once

#include <map>
#include <string>
#include <vector>

#include "server/VerseIndex.h"
#include "server/match/FlyVerseSource.h"

class Database;

// The bank's poems in the database: lines and clauses in their normal form (VerseText)
// looked up through VerseIndex, and the lines that hold a key word for the bot.
class FlyVerseTable : public FlyVerseSource {
public:
    explicit FlyVerseTable(Database& db) : m_db(db), m_index(db) {}

    std::string normalise(const std::string& text) const override;
    std::optional<FlyVerse> find(const std::string& normalisedLine) const override;
    std::vector<std::string> linesWith(const std::string& word, size_t count,
                                       std::mt19937& rng) const override;

private:
    Database& m_db;
    VerseIndex m_index;
    // Lines per key word: the words are few, and a search by a character cannot use the index.
    mutable std::map<std::string, std::vector<std::string>> m_pool;
};
