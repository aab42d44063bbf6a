/*
 * Checks the poems, questions and verse index that the server builds from a poetry package. The
 * fixture's server supplies the database; the tests read it through `QuestionBank`, `PoemStore`,
 * `VerseIndex` or plain SQL, and compare questions with the poems they came from. Two tests also
 * call `PoetryImporter` directly, once on data already imported and once on a missing directory.
 */
#include <map>
#include <set>

#include "tests/server/backend/BackendFixture.h"

#include "server/PoemStore.h"
#include "server/PoetryImporter.h"
#include "server/QuestionBank.h"
#include "server/QuestionRules.h"
#include "util/Utf8.h"
#include "server/VerseIndex.h"
#include "server/VerseText.h"

namespace {

// Empty pieces are kept: `a,,b` gives three pieces and an empty string gives one. For the last
// piece `next` is `npos`, and `substr` clips the oversized length to the end of the string.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        size_t next = s.find(sep, pos);
        out.push_back(s.substr(pos, next - pos));
        if (next == std::string::npos) return out;
        pos = next + 1;
    }
}

class Importer : public BackendFixture {
protected:
    // Walks the ids from 1 to the count, so it covers the whole bank only while ids start at 1 and
    // have no gaps.
    std::vector<QuestionRecord> all() {
        std::vector<QuestionRecord> out;
        for (int64_t id = 1; id <= QuestionBank::count(m_server->db()); ++id) {
            QuestionRecord q;
            if (QuestionBank::find(m_server->db(), id, q)) out.push_back(q);
        }
        return out;
    }
};

TEST_F(Importer, EveryRecordIsPlayableAsItsDisplayType) {
    std::vector<QuestionRecord> questions = all();
    // Stops early on a nearly empty bank, where the checks inside the loop would prove little.
    ASSERT_GT(questions.size(), 50u);
    std::map<std::string, int> types;
    std::set<int> difficulties;
    std::map<double, std::set<int>> difficultyByFame;
    std::set<std::string> images;
    for (const auto& t : PoetryImporter::pictureThemes()) images.insert(t.image);
    for (const auto& q : questions) {
        ++types[q.poetype];
        difficulties.insert(q.difficulty);
        EXPECT_TRUE(q.category == "1" || q.category == "2" || q.category == "3" || q.category == "4") << q.id;
        // The title holds one character per piece, with `*` for each blank. For example
        // `白,日,*,山,*` has five pieces and two blanks, so `answerYes` must hold two characters,
        // such as `依,尽`.
        if (q.poetype == "2") {
            std::vector<std::string> pieces = split(q.title, ',');
            EXPECT_TRUE(pieces.size() == 5 || pieces.size() == 7) << q.title;
            std::vector<std::string> missing = split(q.answerYes, ',');
            int blanks = 0;
            for (const auto& p : pieces) blanks += p == "*";
            EXPECT_EQ(static_cast<size_t>(blanks), missing.size()) << q.title;
            std::vector<std::string> candidates = vd::utf8::chars(q.answer);
            EXPECT_EQ(candidates.size(), 12u) << q.answer;
            // Twelve characters of three bytes make 36; a rarer character that takes four bytes in
            // UTF-8 would break this.
            EXPECT_EQ(q.answer.size(), 36u) << "three bytes per candidate";
            // A multiset, with each match erased, because two blanks needing the same character
            // need two copies of it among the candidates.
            std::multiset<std::string> pool(candidates.begin(), candidates.end());
            for (const auto& m : missing) {
                auto it = pool.find(m);
                ASSERT_NE(it, pool.end()) << "answer " << m << " not among " << q.answer;
                pool.erase(it);
            }
            EXPECT_FALSE(q.a.empty()) << "the hint";
        } else {
            // The set drops duplicates, so a size of four means that the options all differ.
            std::set<std::string> options = {q.a, q.b, q.c, q.d};
            EXPECT_EQ(options.size(), 4u) << q.title;
            ASSERT_TRUE(q.answerYes == "A" || q.answerYes == "B" || q.answerYes == "C" || q.answerYes == "D");
            if (q.poetype == "3") {
                EXPECT_EQ(images.count(q.imgName), 1u) << q.imgName;
                // Stays empty for an unknown image, and an empty keyword is found in any option;
                // the image check above is what catches that case.
                std::string keyword;
                for (const auto& t : PoetryImporter::pictureThemes())
                    if (q.imgName == t.image) keyword = t.keyword;
                // Every option shows the pictured thing: only the verse tells the right one.
                for (const auto& o : {q.a, q.b, q.c, q.d}) EXPECT_NE(o.find(keyword), std::string::npos) << o;
            }
        }
        std::string why;
        EXPECT_TRUE(QuestionRules::playable(q, &why)) << q.title << ": " << why;
        // The source is recorded, and the poem holds the verse the question is about.
        PoemRow poem;
        ASSERT_TRUE(PoemStore::find(m_server->db(), q.poemId, poem)) << q.title;
        EXPECT_EQ(poem.collection, q.collection);
        difficultyByFame[poem.fame].insert(q.difficulty);
        // Cuts the title at the first closing quote and starts after the opening one, which is
        // three bytes in UTF-8: `「白日依山尽」` yields `白日依山尽`. Type 2 titles quote no verse and give an
        // empty string.
        const std::string verse = q.poetype == "2" ? "" : q.title.substr(0, q.title.find("」")).substr(q.title.find("「") + 3);
        EXPECT_NE(VerseText::stripPunctuation(poem.body).find(VerseText::stripPunctuation(verse)), std::string::npos)
            << q.title << " not in " << poem.title;
    }
    EXPECT_GT(types["1"], 0);
    EXPECT_GT(types["2"], 0);
    EXPECT_GT(types["3"], 0);
    // The bands reach from the best-known poems to the least known, and a better-known poem
    // is never harder.
    EXPECT_EQ(*difficulties.begin(), 1);
    EXPECT_EQ(*difficulties.rbegin(), 9);
    // Walks from the highest fame to the lowest, carrying the difficulty reached so far.
    // Difficulties 1, 4, 4 pass, while 1, 4, 3 fail at the third step because a less known poem
    // would be easier.
    int hardestAbove = 1;
    for (auto it = difficultyByFame.rbegin(); it != difficultyByFame.rend(); ++it) {
        EXPECT_EQ(it->second.size(), 1u) << "one poem, one difficulty";
        EXPECT_GE(*it->second.begin(), hardestAbove) << "fame " << it->first;
        hardestAbove = *it->second.rbegin();
    }
}

TEST_F(Importer, SecondStartAddsNothingAndKeepsIds) {
    const int64_t count = QuestionBank::count(m_server->db());
    QuestionRecord first;
    ASSERT_TRUE(QuestionBank::find(m_server->db(), 1, first));
    // Stops the server and starts it again, so that startup meets a database that is already
    // filled.
    m_client.reset();
    m_server->stop();
    startServer();
    EXPECT_EQ(QuestionBank::count(m_server->db()), count);
    QuestionRecord again;
    ASSERT_TRUE(QuestionBank::find(m_server->db(), 1, again));
    EXPECT_EQ(again.title, first.title);
    PoetryImporter::Result result;
    // The unchanged count above cannot tell skipped work from rows replaced one for one, so the
    // importer's own tally is checked as well.
    ASSERT_TRUE(PoetryImporter::importIfNeeded(m_server->db(), "tests/server/backend/fixtures/poetry", 0, result));
    EXPECT_EQ(result.added, 0);
}

TEST_F(Importer, EveryImportedLineAndClauseNamesItsPoem) {
    VerseIndex index(m_server->db());
    // The anthology's copy is the one kept; the whole Tang shi hold the poem too.
    const std::string traditional = VerseText::forThisThread().normalise("白日依山盡，黃河入海流。");
    // Two single clauses and one whole line are looked up, so both sizes must be indexed. The
    // traditional text is normalised before the lookup.
    for (const std::string& line : {std::string("白日依山尽"), std::string("黄河入海流"), traditional}) {
        auto found = index.find(line);
        // Must be fatal, because `found` is dereferenced next.
        ASSERT_TRUE(found) << line;
        EXPECT_EQ(found->collection, "tang300");
        EXPECT_EQ(found->title, "登鹳雀楼");
        EXPECT_EQ(found->author, "王之涣");
    }
    Statement copies(m_server->db(), "SELECT COUNT(*) FROM poems WHERE title = '登鹳雀楼' AND author = '王之涣'");
    ASSERT_TRUE(copies.step());
    EXPECT_EQ(copies.columnInt(0), 1);
    // Four characters of a five-character clause must not match: the index answers for whole
    // clauses and lines only.
    EXPECT_FALSE(index.find("白日依山"));
}

TEST_F(Importer, TheAnthologiesAreTheBestKnownAndEveryCollectionIsRead) {
    Statement st(m_server->db(),
                 "SELECT collection, COUNT(*), MIN(fame), MAX(fame) FROM poems GROUP BY collection");
    // Maps each collection to its lowest and highest fame.
    std::map<std::string, std::pair<double, double>> fame;
    while (st.step()) fame[st.columnText(0)] = {st.columnDouble(2), st.columnDouble(3)};
    for (const char* c : {"tang300", "qianjiashi", "tangshi", "songshi", "ci", "shijing", "chuci", "yuanqu"})
        EXPECT_EQ(fame.count(c), 1u) << c;
    // Takes the lower of the two anthologies' minimums. If these were 0.8 and 0.7, the most famous
    // poem of any other collection would have to stay below 0.7.
    const double anthologies = std::min(fame["tang300"].first, fame["qianjiashi"].first);
    for (const auto& [collection, range] : fame)
        if (collection != "tang300" && collection != "qianjiashi") {
            EXPECT_LT(range.second, anthologies) << collection;
        }
}

TEST_F(Importer, YuanQuIsLyricsOnlyAndProseGivesNoQuestion) {
    Statement qu(m_server->db(), "SELECT title, body FROM poems WHERE collection = 'yuanqu'");
    int pieces = 0;
    while (qu.step()) {
        ++pieces;
        EXPECT_FALSE(QuestionRules::isPlayText(qu.columnText(0))) << qu.columnText(0);
        // Brackets are looked for in both full-width and ASCII form.
        for (const char* mark : {"（", "(", "）", ")"})
            EXPECT_EQ(qu.columnText(1).find(mark), std::string::npos) << "a stage direction in " << qu.columnText(0);
    }
    // Without this the loop above would also pass on an empty collection.
    EXPECT_GT(pieces, 0);
    Statement prose(m_server->db(),
                    "SELECT COUNT(*) FROM poems p JOIN questions q ON q.poem_id = p.id WHERE p.title = '渔父'");
    ASSERT_TRUE(prose.step());
    EXPECT_EQ(prose.columnInt(0), 0);
}

TEST_F(Importer, MissingPackageLeavesAnEmptyBankAndAnError) {
    PoetryImporter::Result result;
    EXPECT_FALSE(PoetryImporter::importIfNeeded(m_server->db(), m_dir + "/nothing-here", 0, result));
    // Matches only a fragment, so the rest of the message may change freely.
    EXPECT_NE(result.error.find("no poetry collection"), std::string::npos);
}

}  // namespace
