#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/QuestionBank.h"

struct ImportedPoem;

// Builds the questions of a poem under the bank's quality rules (QuestionRules), drawing
// wrong options from poems of the same era and genre. Built once over the whole corpus:
// which poets are recognisable and which titles are shared depend on all of it.
class QuestionMaker {
public:
    struct Made {
        QuestionRecord question;
        const char* kind;  // "fill", "next", "poet", "title", "pic": part of the import key
    };

    explicit QuestionMaker(const std::vector<const ImportedPoem*>& corpus);

    /// The questions of `poem` (at most one of each kind), each with its difficulty by the
    /// poem's fame and its source. `seed` makes the choices repeatable.
    std::vector<Made> questionsFor(const ImportedPoem& poem, uint32_t seed) const;

    /// Poems past this difficulty give one question each: the long tail fills its bands
    /// without growing the bank past use.
    static constexpr int kFullDifficulty = 4;
    /// A poet with at least this many well-known poems may be asked about.
    static constexpr int kKnownPoems = 3;
    /// Fame from which a poem counts as well known.
    static constexpr double kKnownFame = 0.9;

    bool recognisablePoet(const std::string& era, const std::string& author) const;
    /// The option text naming `poem` in a "which piece" question: its title when no other
    /// poem has it, author and title when only those two together are unique, else "".
    std::string pieceLabel(const ImportedPoem& poem) const;

private:
    // Samples of one era and genre, wrong options are drawn from.
    struct Pool {
        std::map<size_t, std::vector<std::string>> linesByLength;
        std::map<std::pair<size_t, size_t>, std::vector<std::string>> themeLines;  // (theme, length)
        std::vector<std::string> chars;  // with repeats: common characters come up more
        std::vector<std::string> plainLabels, authorLabels;
        uint64_t seenLines = 0, seenChars = 0;
    };

    bool makeFill(const ImportedPoem& poem, const std::string& line, const Pool& pool, std::mt19937& rng,
                  QuestionRecord& q) const;

    std::unordered_map<std::string, Pool> m_pools;                      // by era + genre
    std::unordered_map<std::string, std::vector<std::string>> m_poets;  // recognisable, by era
    std::unordered_map<std::string, int> m_knownPoems;                  // era + author
    std::unordered_map<std::string, int> m_titleCount;
    std::unordered_map<std::string, int> m_titleAuthorCount;
};
