#pragma once

#include <cstdint>
#include <optional>
#include <string>

class Database;

// Where a verse line comes from.
struct VerseSource {
    int64_t poemId = 0;
    std::string title;
    std::string author;
    std::string collection;
    double fame = 0;  // as PoemRow::fame
};

// Looks verse lines up in the imported corpus (table verse_lines of PoemStore). Safe from
// any thread: each lookup is one statement under the database lock.
class VerseIndex {
public:
    explicit VerseIndex(Database& db) : m_db(db) {}

    /// The best-known poem that holds `normalisedLine` (a whole line or one of its clauses,
    /// in VerseText::normalise form); nothing when no poem does.
    std::optional<VerseSource> find(const std::string& normalisedLine) const;

private:
    Database& m_db;
};
