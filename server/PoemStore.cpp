/*
 * Stores poems together with their lines, so that a line can be traced to its poem. A body is cut
 * into normalised clauses and sentences; the poem's row goes in first, and its new id then ties
 * the lines to it. A bulk load drops the line index before its inserts and builds it again after
 * them.
 */
#include "server/PoemStore.h"

#include <algorithm>
#include <unordered_set>

#include "server/Database.h"
#include "server/QuestionRules.h"
#include "server/VerseText.h"
#include "util/Utf8.h"

namespace {

// Written in SQLite's dialect. Under PostgreSQL the INTEGER PRIMARY KEY becomes BIGSERIAL, so the
// database hands out the ids on both.
const std::vector<std::string> kSteps = {
    R"SQL(
CREATE TABLE poems(
  id INTEGER PRIMARY KEY,
  collection TEXT NOT NULL,
  title TEXT NOT NULL,
  author TEXT NOT NULL,
  fame REAL NOT NULL,
  era TEXT NOT NULL,
  genre TEXT NOT NULL,
  body TEXT NOT NULL
);
CREATE INDEX poems_collection ON poems(collection);
CREATE TABLE verse_lines(line TEXT NOT NULL, poem_id INTEGER NOT NULL);
CREATE INDEX verse_lines_line ON verse_lines(line);
)SQL",
    // Lines with a lost character (a square in the texts) were stored by earlier imports.
    "DELETE FROM verse_lines WHERE line LIKE '%□%';",
};

bool endsSentence(const std::string& ch) {
    return ch == "。" || ch == "？" || ch == "！" || ch == "；" || ch == "." || ch == "?" || ch == "!" ||
           ch == ";" || ch == "\n";
}

}  // namespace

bool PoemStore::migrate(Database& db) { return db.migrate("poems", kSteps); }

std::vector<std::string> PoemStore::linesAndClauses(const std::string& body) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    auto add = [&](const std::string& raw) {
        std::string s = VerseText::stripPunctuation(raw);
        // The texts mark lost characters with a square: such a line is no line to give.
        if (QuestionRules::isHanText(s) && seen.insert(s).second) out.push_back(std::move(s));
    };
    // "床前明月光，疑是地上霜。" gives "床前明月光" at the comma, "疑是地上霜" at the full stop, and then the whole
    // sentence without its marks, since it had two clauses.
    std::string sentence, clause;
    int clauses = 0;
    for (const std::string& ch : vd::utf8::chars(body)) {
        const bool sentenceEnd = endsSentence(ch);
        // Stripping a lone character to nothing is the test for a mark or a space.
        const std::string stripped = VerseText::stripPunctuation(ch);
        if (!sentenceEnd && !stripped.empty()) {
            sentence += ch;
            clause += ch;
            continue;
        }
        // A space inside a clause is no cut: some texts space out their characters.
        if (!sentenceEnd && (ch == " " || ch == "\t" || ch == "\xE3\x80\x80")) continue;
        // Two marks in a row leave nothing between them, and an empty clause must not count.
        if (!clause.empty()) {
            ++clauses;
            add(clause);
            clause.clear();
        }
        if (sentenceEnd) {
            // A sentence of one clause equals that clause, which has been added already.
            if (clauses > 1) add(sentence);
            sentence.clear();
            clauses = 0;
        }
    }
    // A text may end without a mark, which leaves its last clause still open here.
    if (!clause.empty()) {
        ++clauses;
        add(clause);
    }
    if (clauses > 1) add(sentence);
    return out;
}

int64_t PoemStore::insert(Database& db, const PoemRow& poem) { return insert(db, poem, linesAndClauses(poem.body)); }

int64_t PoemStore::insert(Database& db, const PoemRow& poem, const std::vector<std::string>& lines) {
    // Held from the insert until lastInsertId is read, so another thread using this mutex can't
    // slip its own insert in between. It is recursive, so the caller may hold it already.
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    Statement st(db, "INSERT INTO poems(collection, title, author, fame, era, genre, body) VALUES(?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, poem.collection).bind(2, poem.title).bind(3, poem.author).bind(4, poem.fame);
    st.bind(5, poem.era).bind(6, poem.genre).bind(7, poem.body);
    if (!st.run()) return 0;
    const int64_t id = db.lastInsertId();
    // Several lines to a statement: on a server engine each statement is a round trip. The
    // rows of a short last group make one more statement text, so there are few of them.
    constexpr size_t kLinesPerInsert = 32;
    for (size_t from = 0; from < lines.size(); from += kLinesPerInsert) {
        // 70 lines go as groups of 32, 32 and 6.
        const size_t n = std::min(kLinesPerInsert, lines.size() - from);
        std::string sql = "INSERT INTO verse_lines(line, poem_id) VALUES(?, ?)";
        for (size_t k = 1; k < n; ++k) sql += ", (?, ?)";
        Statement line(db, sql);
        // Pair k takes parameters 2k + 1 and 2k + 2, so a full group binds 64.
        for (size_t k = 0; k < n; ++k)
            line.bind(static_cast<int>(2 * k + 1), lines[from + k]).bind(static_cast<int>(2 * k + 2), id);
        // The poem and any earlier groups are written by now; undoing them is up to the caller's
        // transaction.
        if (!line.run()) return 0;
    }
    return id;
}

bool PoemStore::suspendLineIndex(Database& db) { return db.exec("DROP INDEX IF EXISTS verse_lines_line"); }

// Name and column must match the index in kSteps, or a loaded database would differ from a fresh
// one.
bool PoemStore::restoreLineIndex(Database& db) {
    return db.exec("CREATE INDEX IF NOT EXISTS verse_lines_line ON verse_lines(line)");
}

int64_t PoemStore::count(Database& db) {
    Statement st(db, "SELECT COUNT(*) FROM poems");
    return st.step() ? st.columnInt(0) : 0;
}

bool PoemStore::find(Database& db, int64_t id, PoemRow& out) {
    Statement st(db, "SELECT id, collection, title, author, fame, era, genre, body FROM poems WHERE id = ?");
    st.bind(1, id);
    // An unknown id and a failed query both end here, with out untouched.
    if (!st.step()) return false;
    out.id = st.columnInt(0);
    out.collection = st.columnText(1);
    out.title = st.columnText(2);
    out.author = st.columnText(3);
    out.fame = st.columnDouble(4);
    out.era = st.columnText(5);
    out.genre = st.columnText(6);
    out.body = st.columnText(7);
    return true;
}
