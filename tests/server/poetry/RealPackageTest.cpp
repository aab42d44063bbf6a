// The bank built from the real poetry package, as a server's first start builds it. Long
// (the whole import, about a minute on two cores), so it runs once per program and not under
// the sanitizers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "server/Database.h"
#include "server/PoemStore.h"
#include "server/PoetryImporter.h"
#include "server/QuestionBank.h"
#include "server/QuestionRules.h"
#include "server/ServerLog.h"
#include "util/Utf8.h"
#include "server/VerseIndex.h"
#include "server/VerseText.h"
#include "server/match/MatchQuestionSource.h"

namespace {

const std::string kPackage = VD_SOURCE_DIR "/third_party/npm/node_modules/chinese-poetry";

// The fixture's state is static because the import is paid for once and shared by the three tests,
// which only read from the bank. A non-empty s_skip means set-up stopped early on purpose and the
// database was not built.
class RealPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifdef VD_SANITIZED_BUILD
        s_skip = "the whole-package import is too slow under the sanitizers; the fixture tests cover its code";
        return;
#endif
        // The package's package.json stands for the whole package: if it cannot be opened, the
        // tests are skipped rather than failed.
        if (!std::ifstream(kPackage + "/package.json")) {
            s_skip = "the chinese-poetry package is not installed under third_party/npm (scripts/setup.sh installs it)";
            return;
        }
        // mkdtemp replaces the X's in place, so the template has to be a writable array, and it
        // holds the real folder name only after the call.
        char tmpl[] = "/tmp/vd-poetry-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_dir = tmpl;
        s_db = std::make_unique<Database>();
        std::string error;
        ASSERT_TRUE(s_db->open(s_dir + "/bank.sqlite", error)) << error;
        // The tables have to exist before the import writes to them.
        ASSERT_TRUE(QuestionBank::migrate(*s_db) && PoemStore::migrate(*s_db));
        ServerLog::setQuiet(true);
        ASSERT_TRUE(PoetryImporter::importIfNeeded(*s_db, kPackage, 0, s_result)) << s_result.error;
        std::printf("[ bank     ] %lld poems, %lld questions, %lld rejected by the bank check, %lld ms\n",
                    static_cast<long long>(s_result.poems), static_cast<long long>(s_result.added),
                    static_cast<long long>(s_result.rejected), static_cast<long long>(s_result.millis));
    }

    static void TearDownTestSuite() {
        // The database is closed before its folder is deleted. After a skip s_dir is still empty
        // and there is nothing to remove.
        s_db.reset();
        if (!s_dir.empty()) std::system(("rm -rf '" + s_dir + "'").c_str());
    }

    // Skipping here keeps the test body from running, so the tests can use s_db without checking
    // it.
    void SetUp() override {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_db);
    }

    // What a match deals to `dan`, with each question's poem.
    std::vector<std::pair<QuestionRecord, PoemRow>> dealt(int dan, int count) {
        MatchQuestionSource source(s_db.get());
        // The seed depends on the dan alone (dan 1 gives 7919, dan 2 gives 15838), so each run
        // draws from the same random sequence. Rounds are added until `count` is reached, and
        // repeats between rounds are not filtered out.
        std::mt19937 rng(static_cast<uint32_t>(dan * 7919));
        std::vector<std::pair<QuestionRecord, PoemRow>> out;
        while (static_cast<int>(out.size()) < count) {
            for (const MatchQuestion& m : source.pick(10, dan, rng)) {
                QuestionRecord q;
                PoemRow p;
                // A match question carries its bank row's id as text, so it is turned back into a
                // number to fetch the full record, whose poemId then leads to the poem. The checks
                // are EXPECT because ASSERT cannot be used in a function that returns a value.
                EXPECT_TRUE(QuestionBank::find(*s_db, std::atoll(m.poetryid.c_str()), q)) << "not from the bank";
                EXPECT_TRUE(PoemStore::find(*s_db, q.poemId, p)) << q.title;
                out.emplace_back(q, p);
            }
        }
        // The last round may overshoot, and the surplus is cut so that callers can count on
        // exactly `count` pairs.
        out.resize(static_cast<size_t>(count));
        return out;
    }

    static inline std::string s_skip;
    static inline std::string s_dir;
    static inline std::unique_ptr<Database> s_db;
    static inline PoetryImporter::Result s_result;
};

TEST_F(RealPackage, AFirstDanPlayerMeetsTheBestKnownPoems) {
    int known = 0;
    std::map<std::string, int> from;
    for (const auto& [q, poem] : dealt(1, 200)) {
        ++from[poem.collection];
        // A poem counts as well known through either of two collections or through its fame score.
        // The bar below is 180 of 200 questions, or 90%; `from` only feeds the failure message
        // with the spread by collection.
        if (poem.collection == "tang300" || poem.collection == "qianjiashi" || poem.fame >= 0.98) ++known;
    }
    std::string spread;
    for (const auto& [c, n] : from) spread += c + "=" + std::to_string(n) + " ";
    EXPECT_GE(known, 180) << spread;
}

TEST_F(RealPackage, NoDealtQuestionBreaksARule) {
    for (int dan = 1; dan <= 9; ++dan) {
        for (const auto& [q, poem] : dealt(dan, 100)) {
            // Adds the question's title to each failure reported in this pass, since 900 questions
            // go through the same checks.
            SCOPED_TRACE(q.title);
            std::string why;
            EXPECT_TRUE(QuestionRules::playable(q, &why)) << why;
            EXPECT_EQ(q.collection, poem.collection);
            // Punctuation is taken out of the poem once, so the searches below can match text that
            // runs across its line breaks and commas.
            const std::string text = VerseText::stripPunctuation(poem.body);
            if (q.poetype == "2") {
                // Filled in with the answer, the verse is a line of the poem.
                std::vector<std::string> missing = vd::utf8::chars(VerseText::stripPunctuation(q.answerYes));
                // Each star takes the next character of the answer and commas are dropped. With
                // the title 床前**光 and the answer 明月 the line becomes 床前明月光, which is then looked
                // up in the stripped poem. A star left without a character becomes "?", which
                // makes the lookup fail.
                std::string line;
                size_t next = 0;
                for (const auto& piece : vd::utf8::chars(q.title))
                    if (piece == "*") line += next < missing.size() ? missing[next++] : "?";
                    else if (piece != ",") line += piece;
                EXPECT_NE(text.find(line), std::string::npos) << line << " not in " << poem.title;
                continue;
            }
            // The quoted verse is whole lines of the poem.
            const size_t open = q.title.find("「"), close = q.title.find("」");
            ASSERT_NE(open, std::string::npos);
            // The opening quote mark takes three bytes in UTF-8, hence the 3. With the mark at
            // byte 0 and a verse of five characters, the closing mark is at byte 18 and the verse
            // is the 15 bytes from byte 3.
            const std::string quoted = q.title.substr(open + 3, close - open - 3);
            for (const auto& line : QuestionRules::verseSentences(quoted))
                for (const auto& clause : line) {
                    EXPECT_TRUE(QuestionRules::isWholeVerseLine(clause)) << clause;
                    EXPECT_NE(text.find(clause), std::string::npos) << clause << " not in " << poem.title;
                }
            const std::vector<std::string> options = {q.a, q.b, q.c, q.d};
            // The options are themselves verse lines in type 3 and in questions that ask for the
            // next line. Only these must share one form, or the odd one out would stand out by its
            // shape.
            const bool lines = q.poetype == "3" || q.title.find("的下一句是") != std::string::npos;
            if (lines) {
                EXPECT_TRUE(QuestionRules::sameForm(options));
            }
            // The picture's file name leads to its theme's keyword, and the wrong options must
            // contain that keyword as well as the right one.
            if (q.poetype == "3") {
                std::string word;
                for (const auto& t : PoetryImporter::pictureThemes())
                    if (q.imgName == t.image) word = t.keyword;
                for (const auto& o : options) EXPECT_NE(o.find(word), std::string::npos) << o;
            }
            // Fill-in questions have already left through the `continue` above, so this check
            // covers the kinds that quote a verse.
            EXPECT_EQ(QuestionRules::isProse(poem.body), false) << poem.title;
        }
    }
}

TEST_F(RealPackage, FamousLinesNameTheirPoems) {
    VerseIndex index(*s_db);
    // The second case is a whole couplet in traditional characters, normalised before the lookup;
    // the others are single lines in simplified characters. For 关雎 the expected author is 周南, a
    // section of the Book of Songs and not a person.
    const struct {
        std::string line;
        const char* title;
        const char* author;
    } cases[] = {
        {"床前明月光", "静夜思", "李白"},
        {VerseText::forThisThread().normalise("舉頭望明月，低頭思故鄉"), "静夜思", "李白"},
        {"明月几时有", "水调歌头", "苏轼"},
        {"关关雎鸠", "关雎", "周南"},
        {"不识庐山真面目", "题西林壁", "苏轼"},
    };
    for (const auto& c : cases) {
        auto found = index.find(c.line);
        // This one is an ASSERT because the next lines dereference the result.
        ASSERT_TRUE(found) << c.line;
        EXPECT_EQ(found->title, c.title) << c.line;
        EXPECT_EQ(found->author, c.author) << c.line;
    }
}

}  // namespace
