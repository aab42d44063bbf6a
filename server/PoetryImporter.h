#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "server/QuestionBank.h"

class Database;

// Builds the question bank from the texts of the poetry package (its Simplified-Chinese
// collections: Tang poems, the three hundred Song ci, the Shijing, Yuan qu and the whole Song
// ci corpus). Each collection is imported once; a later start finds it recorded and adds nothing.
class PoetryImporter {
public:
    struct Result {
        int64_t added = 0;
        int64_t millis = 0;
        std::string error;
    };

    // A poem as read from a collection: its lines already cut into clauses of CJK text.
    struct Poem {
        std::string author;
        std::string title;
        std::vector<std::vector<std::string>> couplets;  // pairs (or single clauses) of a sentence
        std::string body;  // the whole text, Simplified, one paragraph a line
    };

    // A picture theme: a poem clause holding the keyword can be shown by the picture.
    struct PictureTheme {
        const char* keyword;
        const char* image;
    };
    static const std::vector<PictureTheme>& pictureThemes();

    /// Imports every collection of `poetryDir` not yet recorded. False when the folder has
    /// none of them or a database write fails (`out.error` says which).
    static bool importIfNeeded(Database& db, const std::string& poetryDir, int64_t nowMillis, Result& out);
    /// Whether the folder holds at least one collection the import reads.
    static bool hasSources(const std::string& poetryDir);

    /// The questions of one collection. `base` is the difficulty of its easiest questions,
    /// `authorQuestion` ends the "who wrote it" question after the quoted verse.
    static std::vector<QuestionRecord> makeQuestions(const std::vector<Poem>& poems, int base,
                                                     const std::string& category,
                                                     const std::string& authorQuestion, uint32_t seed,
                                                     std::vector<std::string>* keys);

    /// Reads a collection file (a JSON array of {author, title|rhythmic, paragraphs}).
    static bool readCollection(const std::string& path, std::vector<Poem>& out, std::string& error);
};
