#pragma once

#include <string>
#include <vector>

// How well known a poem is, from the search-engine hit counts the poetry package ships
// (dist/rank): a score per poem, fame as a percentile across the corpus, and the question
// difficulty that percentile gives.
class PoemFame {
public:
    struct Entry {
        std::string author;
        std::string title;
        double score = 0;
    };

    /// Reads a rank file (a JSON array of {author, title|rhythmic, baidu, so360, bing,
    /// bing_en, google}), in file order.
    static bool readRanks(const std::string& path, std::vector<Entry>& out, std::string& error);

    /// A poem's score from its counts, in log10(1 + hits): 360 Search weighted twice beside
    /// Baidu (Bing's and Google's counts barely tell the anthologies' poems from the rest);
    /// the 100,000,000 some entries carry is a ceiling, not a count, and counts as none.
    static double hitScore(double so360, double baidu);

    /// A search for a title that many poems share ("句", "无题") counts them all: the score
    /// loses log10 of how many share it.
    static double sharedTitle(double score, int poemsWithTitle);

    /// A poem's count is noisy; the poet's typical count (the median over the poet's poems)
    /// steadies it.
    static double withPoet(double score, double poetMedian);

    /// Each score's percentile among all of them, 0..1, 1 for the highest; ties share one.
    static std::vector<double> percentiles(const std::vector<double>& scores);

    /// The score at percentile `p` of `scores` (for collections the counts do not cover).
    static double scoreAtPercentile(std::vector<double> scores, double p);

    /// Difficulty 1..9 by fame: 1 the best-known 2% of the corpus, 9 its least-known fifth.
    static int difficulty(double fame);
};
