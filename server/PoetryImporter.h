#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/ImportedPoem.h"
#include "server/PoemFame.h"

class Database;

// Builds the poem corpus (PoemStore) and the question bank from the poetry package: the
// three hundred Tang poems, the thousand poets, the whole Tang and Song shi, the Song ci, the
// Shijing, the Chu ci and the Yuan qu lyrics, all in Simplified characters. Fame, and so
// difficulty, is ranked across the whole corpus. Each collection is imported once; a later
// start finds it recorded and reads nothing.
class PoetryImporter {
public:
    using Poem = ImportedPoem;

    struct Result {
        int64_t added = 0;     // questions stored
        int64_t poems = 0;     // poems stored
        int64_t rejected = 0;  // questions the whole-bank check refused
        int64_t millis = 0;
        std::string error;
    };

    // Where a collection's fame comes from.
    enum class FameSource {
        Top,      // the anthologies every schoolchild meets: above every counted poem
        Counted,  // the package's hit counts, from rank files aligned with the poem files
        Placed,   // no counts: the whole collection at a fixed percentile of the counted ones
    };

    struct Collection {
        const char* name;
        const char* folder;      // under <poetryDir>/dist
        const char* file;        // one file, or
        const char* prefix;      // numbered files <prefix><n>.json
        const char* rankPrefix;  // Counted: <poetryDir>/dist/rank/<rankPrefix><n>.json
        const char* era;
        const char* genre;
        const char* category;  // the client's categories: 1 shi, 2 ci, 3 qu, 4 Shijing and Chu ci
        FameSource fame;
        double placedAt;  // Placed: the percentile
    };
    static const std::vector<Collection>& collections();

    // A picture theme: a verse line holding the keyword can be shown by the picture.
    struct PictureTheme {
        const char* keyword;
        const char* image;
    };
    static const std::vector<PictureTheme>& pictureThemes();

    /// Imports every collection of `poetryDir` not yet recorded, logging one line per
    /// collection. False when the folder has none of them or a database write fails
    /// (`out.error` says which).
    static bool importIfNeeded(Database& db, const std::string& poetryDir, int64_t nowMillis, Result& out);
    /// Whether the folder holds at least one collection the import reads.
    static bool hasSources(const std::string& poetryDir);

    /// Reads one file of `collection` (its layout, Traditional or not), adding its poems in
    /// Simplified characters with their notes removed. With `ranks` (the rank file aligned
    /// with this one) each poem whose entry matches takes its score.
    static bool readCollection(const std::string& path, const Collection& collection, std::vector<Poem>& out,
                               std::string& error, const std::vector<PoemFame::Entry>* ranks = nullptr);
};
