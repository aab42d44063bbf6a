#include <map>
#include <set>

#include "tests/server/backend/BackendFixture.h"

#include "server/PoetryImporter.h"
#include "server/QuestionBank.h"
#include "server/Utf8.h"
#include "server/VerseIndex.h"

namespace {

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
    ASSERT_GT(questions.size(), 50u);
    std::map<std::string, int> types;
    std::set<int> difficulties;
    std::set<std::string> images;
    for (const auto& t : PoetryImporter::pictureThemes()) images.insert(t.image);
    for (const auto& q : questions) {
        ++types[q.poetype];
        difficulties.insert(q.difficulty);
        EXPECT_TRUE(q.category == "1" || q.category == "2" || q.category == "3" || q.category == "4") << q.id;
        if (q.poetype == "2") {
            std::vector<std::string> pieces = split(q.title, ',');
            EXPECT_TRUE(pieces.size() == 5 || pieces.size() == 7) << q.title;
            std::vector<std::string> missing = split(q.answerYes, ',');
            int blanks = 0;
            for (const auto& p : pieces) blanks += p == "*";
            EXPECT_EQ(static_cast<size_t>(blanks), missing.size()) << q.title;
            std::vector<std::string> candidates = Utf8::chars(q.answer);
            EXPECT_EQ(candidates.size(), 12u) << q.answer;
            EXPECT_EQ(q.answer.size(), 36u) << "three bytes per candidate";
            std::multiset<std::string> pool(candidates.begin(), candidates.end());
            for (const auto& m : missing) {
                auto it = pool.find(m);
                ASSERT_NE(it, pool.end()) << "answer " << m << " not among " << q.answer;
                pool.erase(it);
            }
            EXPECT_FALSE(q.a.empty()) << "the hint";
        } else {
            std::set<std::string> options = {q.a, q.b, q.c, q.d};
            EXPECT_EQ(options.size(), 4u) << q.title;
            ASSERT_TRUE(q.answerYes == "A" || q.answerYes == "B" || q.answerYes == "C" || q.answerYes == "D");
            if (q.poetype == "3") {
                EXPECT_EQ(images.count(q.imgName), 1u) << q.imgName;
                const std::string right = q.answerYes == "A" ? q.a : q.answerYes == "B" ? q.b : q.answerYes == "C" ? q.c : q.d;
                const std::string keyword = [&] {
                    for (const auto& t : PoetryImporter::pictureThemes())
                        if (q.imgName == t.image) return std::string(t.keyword);
                    return std::string();
                }();
                EXPECT_NE(right.find(keyword), std::string::npos) << right;
                for (const auto& o : {q.a, q.b, q.c, q.d})
                    if (o != right) {
                        EXPECT_EQ(o.find(keyword), std::string::npos) << "wrong option shows the picture too: " << o;
                    }
            }
        }
    }
    EXPECT_GT(types["1"], 0);
    EXPECT_GT(types["2"], 0);
    EXPECT_GT(types["3"], 0);
    for (int dan = 1; dan <= 9; ++dan) EXPECT_EQ(difficulties.count(dan), 1u) << "no questions for dan " << dan;
}

TEST_F(Importer, SecondStartAddsNothingAndKeepsIds) {
    const int64_t count = QuestionBank::count(m_server->db());
    QuestionRecord first;
    ASSERT_TRUE(QuestionBank::find(m_server->db(), 1, first));
    m_client.reset();
    m_server->stop();
    startServer();
    EXPECT_EQ(QuestionBank::count(m_server->db()), count);
    QuestionRecord again;
    ASSERT_TRUE(QuestionBank::find(m_server->db(), 1, again));
    EXPECT_EQ(again.title, first.title);
    PoetryImporter::Result result;
    ASSERT_TRUE(PoetryImporter::importIfNeeded(m_server->db(), "tests/server/backend/fixtures/poetry", 0, result));
    EXPECT_EQ(result.added, 0);
}

TEST_F(Importer, SentencesWithStraySymbolsAreLeftOut) {
    std::vector<PoetryImporter::Poem> poems;
    std::string error;
    ASSERT_TRUE(PoetryImporter::readCollection("tests/server/backend/fixtures/poetry/dist/songci/ci.song.0.json", poems, error));
    ASSERT_FALSE(poems.empty());
    for (const auto& p : poems)
        for (const auto& s : p.couplets)
            for (const auto& clause : s)
                for (const auto& ch : Utf8::chars(clause)) EXPECT_EQ(ch.size(), 3u) << clause;
    EXPECT_FALSE(PoetryImporter::readCollection("tests/server/backend/fixtures/missing.json", poems, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(Importer, EveryImportedLineAndClauseNamesItsPoem) {
    VerseIndex index(m_server->db());
    for (const char* line : {"风急天高猿啸哀", "风急天高猿啸哀渚清沙白鸟飞回"}) {
        auto found = index.find(line);
        ASSERT_TRUE(found) << line;
        EXPECT_EQ(found->title, "登高");
        EXPECT_EQ(found->author, "杜甫");
    }
    EXPECT_FALSE(index.find("风急天高"));
}

TEST_F(Importer, MissingPackageLeavesAnEmptyBankAndAnError) {
    PoetryImporter::Result result;
    EXPECT_FALSE(PoetryImporter::importIfNeeded(m_server->db(), m_dir + "/nothing-here", 0, result));
    EXPECT_NE(result.error.find("no poetry collection"), std::string::npos);
}

}  // namespace
