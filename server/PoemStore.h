#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Database;

// One poem of the corpus as stored in table "poems".
struct PoemRow {
    int64_t id = 0;
    std::string collection;  // the importer's collection name: "tang300", "songshi", "ci", ...
    std::string title;       // Simplified, as the package gives it
    std::string author;      // Simplified; the Shijing gives its section instead
    double fame = 0;         // percentile of fame across the corpus, 0..1, 1 the best known
    std::string era;         // "pre-qin", "tang", "song", "yuan", ...
    std::string genre;       // "shi", "ci", "qu", "shijing", "chuci"
    std::string body;        // Simplified text with its punctuation, one paragraph a line
};

// The poem corpus (area "poems"): table "poems" and table "verse_lines", which holds every
// line (a sentence up to 。？！；) and every clause (cut at any punctuation) of every poem
// in the normalised form of VerseText. verse_lines is keyed by (line, poem_id), which is
// its index on line and keeps a clause that repeats in one poem once.
class PoemStore {
public:
    static bool migrate(Database& db);

    /// Adds the poem and its lines; returns its id, 0 on a database failure. Call inside a
    /// transaction when adding many.
    static int64_t insert(Database& db, const PoemRow& poem);
    static int64_t count(Database& db);

    /// The normalised lines and clauses of a Simplified text, each once, in text order.
    static std::vector<std::string> linesAndClauses(const std::string& body);
};
