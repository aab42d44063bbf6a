// Judging fly-flower lines against a small bank in the database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "server/Database.h"
#include "server/match/FlyJudge.h"
#include "server/match/FlyVerseTable.h"
#include "tests/server/match/FlyBank.h"

namespace {

// Each test gets its own database file in a fresh directory, already filled with the bank.
class FlyJudgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/vd-fly-judge-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        std::string error;
        ASSERT_TRUE(m_db.open(m_dir + "/db.sqlite", error)) << error;
        flybank::fill(m_db);
    }
    void TearDown() override {
        // Closed first, so that the database file is no longer in use when its directory is
        // deleted.
        m_db.close();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    std::string m_dir;
    Database m_db;
};

TEST_F(FlyJudgeTest, LinesAreJudgedInTheirNormalForm) {
    FlyVerseTable table(m_db);
    // Held in normal form: "花落知多少。" has to lose its full stop before it matches as a repeat.
    const std::set<std::string> given = {"花落知多少"};
    struct Case {
        const char* name;
        const char* word;
        const char* text;
        FlyJudge::Verdict verdict;
        const char* line;
        const char* title;
        const char* author;
    };
    using V = FlyJudge::Verdict;
    // The poem is expected only with Accepted; even a repeated line of a known poem comes back
    // without title and author. The normalised line is expected with each verdict. Punctuation
    // alone leaves an empty line, which counts as Unknown and not as NoWord.
    const Case cases[] = {
        {"a whole line with the word", "花", "感时花溅泪", V::Accepted, "感时花溅泪", "春望",
         "杜甫"},
        {"punctuation and spaces", "花", " 感时 花溅泪！", V::Accepted, "感时花溅泪", "春望",
         "杜甫"},
        {"traditional forms", "花", "感時花濺淚", V::Accepted, "感时花溅泪", "春望", "杜甫"},
        {"a traditional key word", "風", "夜來風雨聲", V::Accepted, "夜来风雨声", "春晓", "孟浩然"},
        {"ASCII punctuation", "月", "床前明月光, ", V::Accepted, "床前明月光", "静夜思", "李白"},
        {"a clause of a longer line", "花", "春花秋月何时了", V::Accepted, "春花秋月何时了",
         "虞美人", "李煜"},
        {"the longer line whole", "秋", "春花秋月何时了，往事知多少。", V::Accepted,
         "春花秋月何时了往事知多少", "虞美人", "李煜"},
        {"a known line without the word", "花", "床前明月光", V::NoWord, "床前明月光", "", ""},
        {"the word in no poem's line", "花", "花开花落不知道", V::Unknown, "花开花落不知道", "",
         ""},
        {"part of a line only", "月", "明月", V::Unknown, "明月", "", ""},
        {"a line given before", "花", "花落知多少。", V::Repeat, "花落知多少", "", ""},
        {"nothing but punctuation", "花", "，。 ", V::Unknown, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FlyJudge::Judgement j = FlyJudge::judge(table, c.word, given, c.text);
        EXPECT_EQ(j.verdict, c.verdict);
        EXPECT_EQ(j.line, c.line);
        EXPECT_EQ(j.verse.title, c.title);
        EXPECT_EQ(j.verse.author, c.author);
    }
}

TEST_F(FlyJudgeTest, TheBotsLinesHoldTheWord) {
    FlyVerseTable table(m_db);
    std::mt19937 rng(7);
    // Three lines of the bank hold this word, so the limit of 10 does not cut the result.
    const auto lines = table.linesWith("酒", 10, rng);
    EXPECT_EQ(lines.size(), flybank::linesWith("酒").size());
    for (const std::string& line : lines) EXPECT_NE(line.find("酒"), std::string::npos) << line;
    // Here the limit is below the three matches and decides the size.
    EXPECT_EQ(table.linesWith("酒", 1, rng).size(), 1u);
    EXPECT_TRUE(table.linesWith("龘", 5, rng).empty());
}

}  // namespace
