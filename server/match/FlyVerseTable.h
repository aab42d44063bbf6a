#pragma once

#include <map>
#include <string>
#include <vector>

#include "server/match/FlyVerseSource.h"

class Database;

// The bank's lines in the database: "verse_lines" (normalised line, poem id; clauses of long
// lines stored too) indexed on the line, joined with "poems" for the title and author.
class FlyVerseTable : public FlyVerseSource {
public:
    explicit FlyVerseTable(Database& db) : m_db(db) {}

    std::string normalise(const std::string& text) const override;
    std::optional<FlyVerse> find(const std::string& normalisedLine) const override;
    std::vector<std::string> linesWith(const std::string& word, size_t count, std::mt19937& rng) const override;

private:
    Database& m_db;
    // Lines per key word: the words are few, and a search by a character cannot use the index.
    mutable std::map<std::string, std::vector<std::string>> m_pool;
};
