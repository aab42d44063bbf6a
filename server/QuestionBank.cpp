/*
 * Stores the quiz questions in SQLite and draws random pages from them. Within one difficulty,
 * insert hands out slot numbers without gaps, and randomForDan relies on that: it counts the
 * questions, picks random numbers below the count and fetches each by index. Code that deletes
 * single questions or changes their difficulty would have to renumber the slots, or some picks
 * would find no row.
 */
#include "server/QuestionBank.h"

#include <algorithm>
#include <set>

#include "server/Database.h"
#include "server/Json.h"

namespace {

// "slot" numbers the questions of one difficulty 0..n-1 so that a random pick is an index
// lookup instead of a scan.
const std::vector<std::string> kSteps = {
    R"SQL(
CREATE TABLE questions(
  id INTEGER PRIMARY KEY,
  import_key TEXT NOT NULL UNIQUE,
  poetype TEXT NOT NULL CHECK(poetype IN ('1', '2', '3')),
  category TEXT NOT NULL,
  difficulty INTEGER NOT NULL,
  slot INTEGER NOT NULL,
  title TEXT NOT NULL,
  answer_yes TEXT NOT NULL,
  answer TEXT NOT NULL DEFAULT '',
  a TEXT NOT NULL DEFAULT '',
  b TEXT NOT NULL DEFAULT '',
  c TEXT NOT NULL DEFAULT '',
  d TEXT NOT NULL DEFAULT '',
  img_name TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX questions_slot ON questions(difficulty, slot);
CREATE TABLE question_imports(source TEXT PRIMARY KEY, questions INTEGER NOT NULL, imported_at INTEGER NOT NULL);
)SQL",
    // Each question names its source. The bank of the first importer is dropped: it is
    // rebuilt from the package at the next start, by the rules of today.
    R"SQL(
DELETE FROM questions;
DELETE FROM question_imports;
ALTER TABLE questions ADD COLUMN collection TEXT NOT NULL DEFAULT '';
ALTER TABLE questions ADD COLUMN poem_id INTEGER NOT NULL DEFAULT 0;
)SQL",
};

// readRecord reads these by position, so a column added or moved here must be added or moved there
// too.
const char* kColumns = "id, poetype, category, difficulty, title, answer_yes, answer, a, b, c, d, img_name, collection, poem_id";

QuestionRecord readRecord(const Statement& st) {
    QuestionRecord q;
    q.id = st.columnInt(0);
    q.poetype = st.columnText(1);
    q.category = st.columnText(2);
    q.difficulty = static_cast<int>(st.columnInt(3));
    q.title = st.columnText(4);
    q.answerYes = st.columnText(5);
    q.answer = st.columnText(6);
    q.a = st.columnText(7);
    q.b = st.columnText(8);
    q.c = st.columnText(9);
    q.d = st.columnText(10);
    q.imgName = st.columnText(11);
    q.collection = st.columnText(12);
    q.poemId = st.columnInt(13);
    return q;
}

}  // namespace

// The second step alters and empties tables that the first creates, so the steps must stay in this
// order.
bool QuestionBank::migrate(Database& db) { return db.migrate("questions", kSteps); }

// The slot is one above the highest of the same difficulty; with none yet, COALESCE gives -1 and
// the first slot is 0. The conflict clause covers import_key only: a repeated key leaves the
// stored question untouched, which lets the caller tell the two cases apart by the number of
// changed rows.
bool QuestionBank::insert(Database& db, const QuestionRecord& q, const std::string& importKey) {
    Statement st(db, "INSERT INTO questions(import_key, poetype, category, difficulty, slot, title, answer_yes, "
                     "answer, a, b, c, d, img_name, collection, poem_id) VALUES(?1, ?2, ?3, ?4, "
                     "COALESCE((SELECT MAX(slot) FROM questions WHERE difficulty = ?4), -1) + 1, ?5, ?6, ?7, ?8, ?9, ?10, "
                     "?11, ?12, ?13, ?14) "
                     "ON CONFLICT(import_key) DO NOTHING");
    // There are 15 columns but 14 parameters, because ?4, the difficulty, is used twice and the
    // slot is computed.
    st.bind(1, importKey).bind(2, q.poetype).bind(3, q.category).bind(4, q.difficulty).bind(5, q.title);
    st.bind(6, q.answerYes).bind(7, q.answer).bind(8, q.a).bind(9, q.b).bind(10, q.c).bind(11, q.d);
    st.bind(12, q.imgName).bind(13, q.collection).bind(14, q.poemId);
    return st.run();
}

int64_t QuestionBank::count(Database& db) {
    Statement st(db, "SELECT COUNT(*) FROM questions");
    return st.step() ? st.columnInt(0) : 0;
}

int64_t QuestionBank::countForDifficulty(Database& db, int difficulty) {
    Statement st(db, "SELECT COUNT(*) FROM questions WHERE difficulty = ?");
    st.bind(1, difficulty);
    return st.step() ? st.columnInt(0) : 0;
}

bool QuestionBank::find(Database& db, int64_t id, QuestionRecord& out) {
    Statement st(db, std::string("SELECT ") + kColumns + " FROM questions WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return false;
    out = readRecord(st);
    return true;
}

// Takes the nearest difficulty at or below dan that has questions: with questions only at 2 and 5,
// dan 7 is served from 5. The lock is held throughout so that the count and the slots read after
// it agree.
std::vector<QuestionRecord> QuestionBank::randomForDan(Database& db, int dan, int count, std::mt19937& rng) {
    std::vector<QuestionRecord> out;
    if (count <= 0) return out;
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    int difficulty = std::clamp(dan, 1, 9);
    int64_t available = 0;
    for (; difficulty >= 1; --difficulty) {
        available = countForDifficulty(db, difficulty);
        if (available > 0) break;
    }
    if (available == 0) {
        // A bank without questions at or below this dan: take the easiest that exists.
        Statement st(db, "SELECT MIN(difficulty) FROM questions");
        if (!st.step() || st.columnIsNull(0)) return out;
        difficulty = static_cast<int>(st.columnInt(0));
        available = countForDifficulty(db, difficulty);
    }
    // The set drops repeated picks. want never exceeds available, so the loop can end: asking for
    // 10 where 4 exist yields those 4. available is above zero here, which the range 0 to
    // available - 1 needs.
    std::set<int64_t> slots;
    const int64_t want = std::min<int64_t>(count, available);
    std::uniform_int_distribution<int64_t> pick(0, available - 1);
    while (static_cast<int64_t>(slots.size()) < want) slots.insert(pick(rng));
    std::vector<int64_t> order(slots.begin(), slots.end());
    // The set hands its slots over in ascending order, so without the shuffle a page would follow
    // the order of import.
    std::shuffle(order.begin(), order.end(), rng);
    Statement st(db, std::string("SELECT ") + kColumns + " FROM questions WHERE difficulty = ? AND slot = ?");
    for (int64_t slot : order) {
        st.reset();
        st.bind(1, difficulty).bind(2, slot);
        if (st.step()) out.push_back(readRecord(st));
    }
    return out;
}

JsonObjectBuilder QuestionBank::toJson(const QuestionRecord& q) {
    JsonObjectBuilder o;
    o.set("poetype", q.poetype).set("category", q.category).set("answer_yes", q.answerYes);
    // "poetryid" carries the question's own id, the one find takes, not poemId, which is not sent.
    o.set("difficulty", q.difficulty).set("poetryid", q.id).set("title", q.title);
    if (q.poetype == "2") o.set("answer", q.answer);
    if (q.poetype == "3") o.set("img_name", q.imgName);
    o.set("A", q.a).set("B", q.b).set("C", q.c).set("D", q.d);
    return o;
}
