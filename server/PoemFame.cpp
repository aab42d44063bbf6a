/*
 * Turns hit counts into a log-scale score, adjusts it for shared titles and for the poet, ranks
 * scores against each other and bands the rank into a difficulty. The steps share no state and are
 * chained by whoever calls them. percentiles needs the whole set of scores at once, and gives the
 * kind of fraction that difficulty takes.
 */
#include "server/PoemFame.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>

#include <rapidjson/document.h>

#include "server/JsonFile.h"

bool PoemFame::readRanks(const std::string& path, std::vector<Entry>& out, std::string& error) {
    rapidjson::Document doc;
    if (!JsonFile::read(path, doc, error)) return false;
    if (!doc.IsArray()) {
        error = path + " is not a JSON array";
        return false;
    }
    for (const auto& item : doc.GetArray()) {
        Entry e;
        double so360 = 0, baidu = 0;
        // An item that is no object or lacks members still gives an entry, with what is missing
        // left empty or 0, so none drops out of the order.
        if (item.IsObject()) {
            for (const auto& m : item.GetObject()) {
                const std::string key = m.name.GetString();
                if (m.value.IsString() && key == "author") e.author = m.value.GetString();
                else if (m.value.IsString() && (key == "title" || key == "rhythmic")) e.title = m.value.GetString();
                else if (m.value.IsNumber() && key == "so360") so360 = m.value.GetDouble();
                else if (m.value.IsNumber() && key == "baidu") baidu = m.value.GetDouble();
            }
        }
        e.score = hitScore(so360, baidu);
        out.push_back(std::move(e));
    }
    return true;
}

double PoemFame::hitScore(double so360, double baidu) {
    // Counts of 999 and 99 give logs of 3 and 2, so a score of (2 * 3 + 2) / 3, about 2.67.
    auto log = [](double hits) { return hits >= 1e8 || hits < 0 ? 0.0 : std::log10(1 + hits); };
    return (2 * log(so360) + log(baidu)) / 3;
}

double PoemFame::sharedTitle(double score, int poemsWithTitle) {
    // The max keeps a count of 0 from reaching log10.
    return score - std::log10(std::max(1, poemsWithTitle));
}

double PoemFame::withPoet(double score, double poetMedian) { return 0.7 * score + 0.3 * poetMedian; }

std::vector<double> PoemFame::percentiles(const std::vector<double>& scores) {
    std::vector<size_t> order(scores.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices, not scores, so each result can go back to its input position: 5, 1, 5, 3 come
    // out as 1, 0.25, 1, 0.5.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return scores[a] < scores[b]; });
    std::vector<double> out(scores.size(), 0);
    const double n = static_cast<double>(scores.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j < order.size() && scores[order[j]] == scores[order[i]]) ++j;
        // A tie takes the top of its run, so the whole run counts as reaching that far.
        const double p = static_cast<double>(j) / n;
        for (size_t k = i; k < j; ++k) out[order[k]] = p;
        i = j;
    }
    return out;
}

double PoemFame::scoreAtPercentile(std::vector<double> scores, double p) {
    if (scores.empty()) return 0;
    std::sort(scores.begin(), scores.end());
    // p = 1 would index one past the end, hence the min. With four scores, p = 0.5 picks the third
    // smallest.
    const size_t i = std::min(scores.size() - 1, static_cast<size_t>(p * static_cast<double>(scores.size())));
    return scores[i];
}

int PoemFame::difficulty(double fame) {
    // The share of the corpus above each band's lower edge, from the best known down.
    static const double kTop[] = {0.02, 0.05, 0.10, 0.20, 0.35, 0.50, 0.65, 0.80};
    // Fame 0.97 leaves 0.03, which is not under 0.02 but is under 0.05: difficulty 2.
    const double top = 1 - fame;
    for (int d = 0; d < 8; ++d)
        if (top < kTop[d]) return d + 1;
    return 9;
}
