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
// in the normalised form of VerseText, each once per poem, with an index on line.
class PoemStore {
public:
    static bool migrate(Database& db);

    /// Adds the poem and its lines; returns its id, 0 on a database failure. Call inside a
    /// transaction when adding many.
    static int64_t insert(Database& db, const PoemRow& poem);
    /// The same with its lines already cut (linesAndClauses of its body).
    static int64_t insert(Database& db, const PoemRow& poem, const std::vector<std::string>& lines);
    static int64_t count(Database& db);

    /// Around a bulk load, in its transaction: building the line index once at the end,
    /// by sorting, is many times faster than keeping it through millions of inserts.
    static bool suspendLineIndex(Database& db);
    static bool restoreLineIndex(Database& db);
    static bool find(Database& db, int64_t id, PoemRow& out);

    /// The normalised lines and clauses of a Simplified text, each once, in text order.
    static std::vector<std::string> linesAndClauses(const std::string& body);
};
