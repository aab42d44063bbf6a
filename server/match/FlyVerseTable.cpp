#include "server/match/FlyVerseTable.h"

#include <algorithm>

#include "server/Database.h"
#include "server/Statement.h"
#include "server/Utf8.h"

namespace {

// Lines kept per key word for the bot to choose from.
constexpr int64_t kPoolSize = 400;

// The code point of one UTF-8 character.
char32_t codePoint(const std::string& ch) {
    const auto b = [&ch](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(ch[i])); };
    switch (ch.size()) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool isMark(char32_t c) {
    if (c < 0x80) return c <= 0x20 || (c < 0x7F && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')));
    return c == 0x00A0 || c == 0x00B7 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF01 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

}  // namespace

std::string FlyVerseTable::normalise(const std::string& text) const {
    std::string out;
    for (const std::string& ch : Utf8::chars(text))
        if (!isMark(codePoint(ch))) out += ch;
    return out;
}

std::optional<FlyVerse> FlyVerseTable::find(const std::string& normalisedLine) const {
    if (normalisedLine.empty()) return std::nullopt;
    Statement st(m_db, "SELECT p.title, p.author FROM verse_lines v JOIN poems p ON p.id = v.poem_id "
                       "WHERE v.line = ? LIMIT 1");
    st.bind(1, normalisedLine);
    if (!st.step()) return std::nullopt;
    return FlyVerse{st.columnText(0), st.columnText(1)};
}

std::vector<std::string> FlyVerseTable::linesWith(const std::string& word, size_t count, std::mt19937& rng) const {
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
