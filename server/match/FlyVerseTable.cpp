#include "server/match/FlyVerseTable.h"

#include <algorithm>

#include "server/Database.h"
#include "server/Statement.h"
#include "server/VerseText.h"

namespace {

// Lines kept per key word for the bot to choose from.
constexpr int64_t kPoolSize = 400;

}  // namespace

std::string FlyVerseTable::normalise(const std::string& text) const {
    return VerseText::forThisThread().normalise(text);
}

std::optional<FlyVerse> FlyVerseTable::find(const std::string& normalisedLine) const {
    std::optional<VerseSource> source = m_index.find(normalisedLine);
    if (!source) return std::nullopt;
    return FlyVerse{std::move(source->title), std::move(source->author)};
}

std::vector<std::string> FlyVerseTable::linesWith(const std::string& word, size_t count,
                                                  std::mt19937& rng) const {
    auto it = m_pool.find(word);
    if (it == m_pool.end()) {
        std::vector<std::string> lines;
        // Stops after kPoolSize hits; the key words are common, so few rows are read.
        Statement st(m_db, "SELECT line FROM verse_lines WHERE instr(line, ?) > 0 LIMIT ?");
        st.bind(1, word).bind(2, kPoolSize);
        while (st.step()) lines.push_back(st.columnText(0));
        // An empty pool is not kept: the bank may still be loading.
        if (lines.empty()) return lines;
        it = m_pool.emplace(word, std::move(lines)).first;
    }
    std::vector<std::string> out = it->second;
    std::shuffle(out.begin(), out.end(), rng);
    if (out.size() > count) out.resize(count);
    return out;
}
