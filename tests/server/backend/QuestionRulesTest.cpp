/*
 * Checks how poems become quiz questions and which questions may be shown to a player. The Rules
 * tests load real verse as a background, add a target poem, and let QuestionMaker draw from the
 * whole set; the background matters because the wrong options are taken from it. The QuestionRule
 * tests call the QuestionRules checks directly on small tables of accepted and refused input. Most
 * Rules tests go through questionsOf(), which gathers the questions of several seeds by kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "server/PoetryImporter.h"
#include "server/QuestionBank.h"
#include "server/QuestionMaker.h"
#include "server/QuestionRules.h"
#include "util/Utf8.h"

namespace {

// A relative path, so the tests have to be started from the directory that holds tests/. The slash
// at the end is needed because file names are appended directly.
const char* kFixture = "tests/server/backend/fixtures/poetry/dist/";

const PoetryImporter::Collection& collection(const std::string& name) {
    for (const auto& c : PoetryImporter::collections())
        if (name == c.name) return c;
    // A mistyped collection name ends the test with this message instead of letting it run on the
    // wrong collection.
    throw std::runtime_error("no collection " + name);
}

// Builds a poem with the era, genre and category of its collection, as the target for
// QuestionMaker. The default fame equals the one SetUp gives the background, so a test lowers it
// just where fame is the point.
ImportedPoem poem(const char* collectionName, const char* author, const char* title, const char* body,
                  double fame = 0.95) {
    const auto& c = collection(collectionName);
    ImportedPoem p;
    p.collection = c.name;
    // The first character tells whether the collection names an era of its own; an empty one falls
    // back to "tang".
    p.era = *c.era ? c.era : "tang";
    p.genre = c.genre;
    p.category = c.category;
    p.author = author;
    p.title = title;
    p.body = body;
    p.fame = fame;
    return p;
}

// A number in Han digits, for titles that are Han text.
std::string han(size_t n) {
    static const char* kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    std::string out;
    // Goes digit by digit without place values, so 12 becomes 一二 and not 十二. That is enough to
    // keep the titles distinct.
    for (char d : std::to_string(n)) out += kDigits[d - '0'];
    return out;
}

std::vector<std::string> options(const QuestionRecord& q) { return {q.a, q.b, q.c, q.d}; }

// Turns the letter into an index into options(): C gives 2, the third option. It suits questions
// answered by a letter, not fill questions, whose answerYes holds the missing characters.
std::string right(const QuestionRecord& q) { return options(q)[static_cast<size_t>(q.answerYes[0] - 'A')]; }

// Real verse of the fixture as the background the wrong options come from: its Tang shi
// shared among five poets well known enough to be asked about (the first twenty in pairs
// of one title, the others under titles of their own), its ci all well known.
class Rules : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(PoetryImporter::readCollection(std::string(kFixture) + "quantangshi/poet.tang.0.json",
                                                   collection("tangshi"), m_corpus, error))
            << error;
        const char* poets[] = {"李白", "杜甫", "王维", "孟浩然", "白居易"};
        for (size_t i = 0; i < m_corpus.size(); ++i) {
            // Neighbouring poems get different poets, so two poems sharing a title do not share an
            // author: poems 0 and 1 are both 无题零, one by 李白 and one by 杜甫.
            m_corpus[i].author = poets[i % 5];
            m_corpus[i].title = i < 20 ? "无题" + han(i / 2) : "杂诗" + han(i);
            m_corpus[i].fame = 0.95;
        }
        // readCollection appends to m_corpus, so the size has to be noted before the second read.
        // From this index on the poems are ci, which keep their own authors and titles and get a
        // new fame only.
        const size_t shi = m_corpus.size();
        ASSERT_TRUE(PoetryImporter::readCollection(std::string(kFixture) + "songci/ci.song.0.json",
                                                   collection("ci"), m_corpus, error))
            << error;
        for (size_t i = shi; i < m_corpus.size(); ++i) m_corpus[i].fame = 0.95;
    }

    // The questions `target` gives among the background, by kind.
    std::map<std::string, QuestionRecord> questionsOf(const ImportedPoem& target,
                                                      const std::vector<ImportedPoem>& extra = {}) {
        // The maker is given pointers, so the poems must stay where they are while it is in use.
        // m_corpus must not grow in the meantime.
        std::vector<const ImportedPoem*> all;
        for (const auto& p : m_corpus) all.push_back(&p);
        for (const auto& p : extra) all.push_back(&p);
        all.push_back(&target);
        const QuestionMaker maker(all);
        // emplace keeps the first question of a kind and ignores later ones, so the map holds the
        // one from the lowest seed that gave it. The questions are copied and outlive the maker.
        std::map<std::string, QuestionRecord> out;
        for (uint32_t seed = 1; seed <= 8; ++seed)  // several draws: every kind the poem can give
            for (const auto& made : maker.questionsFor(target, seed)) out.emplace(made.kind, made.question);
        return out;
    }

    std::vector<ImportedPoem> m_corpus;
};

TEST_F(Rules, APoemGivesTheQuestionsItsVerseAllowsAndNoOthers) {
    // must lists the kinds that have to turn up within the eight draws, mustNot those that may not
    // turn up in any. Kinds in neither list are left open, but whatever comes out still has to
    // pass the checks in the loop.
    const struct {
        const char* name;
        ImportedPoem poem;
        std::set<std::string> must, mustNot;
    } cases[] = {
        {"five-character lines give every kind",
         poem("tangshi", "李白", "静夜思", "床前明月光，疑是地上霜。\n举头望明月，低头思故乡。"),
         {"fill", "next", "poet", "title", "pic"},
         {}},
        {"three-character clauses are fragments, never quoted or blanked",
         poem("ci", "无名氏", "导引", "严法驾，肃云车。\n驾六龙，乘云车。"),
         {},
         {"fill", "next", "poet", "title", "pic"}},
        {"prose and dialogue give nothing",
         poem("chuci", "屈原", "渔父", "渔父见而问之曰：“子非三闾大夫与？何故至于斯？”\n屈原曰：“举世皆浊我独清，众人皆醉我独醒，是以见放。”"),
         {},
         {"fill", "next", "poet", "title", "pic"}},
        {"an enumeration is no verse line",
         poem("tangshi", "杜甫", "读书", "国风、雅、颂，皆在此书中。\n江上雨如何，山中云自闲。"),
         {"next"},
         {}},
        {"a poet with one known poem is not asked about",
         poem("tangshi", "张无闻", "独坐", "孤灯照夜雨，残梦入秋山。"),
         {"next"},
         {"poet"}},
        {"no one can recognise an anonymous poet",
         poem("tangshi", "无名氏", "杂诗", "孤灯照夜雨，残梦入秋山。"),
         {"next"},
         {"poet"}},
        {"past the best-known bands a poem gives one question",
         poem("tangshi", "李白", "远望", "床前明月光，疑是地上霜。\n举头望明月，低头思故乡。", 0.3),
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto questions = questionsOf(c.poem);
        for (const auto& kind : c.must) EXPECT_EQ(questions.count(kind), 1u) << kind;
        for (const auto& kind : c.mustNot) EXPECT_EQ(questions.count(kind), 0u) << kind;
        for (const auto& [kind, q] : questions) {
            std::string why;
            EXPECT_TRUE(QuestionRules::playable(q, &why)) << kind << ": " << why;
            // Guards two of the cases above: quoted dialogue and the enumeration beginning with 国风
            // must not find their way into a question's text.
            EXPECT_EQ(q.title.find("“"), std::string::npos) << q.title;
            EXPECT_EQ(q.title.find("国风"), std::string::npos) << q.title;
        }
    }
    // Past the full bands: exactly one question a draw, where the best-known give several.
    std::vector<const ImportedPoem*> all;
    for (const auto& p : m_corpus) all.push_back(&p);
    // Cases are picked by position, so the order of the table matters. Cases 0 and 6 have the same
    // poet and verse and differ in title and fame, 0.95 against 0.3, so the number of questions
    // does not depend on the text.
    all.push_back(&cases[0].poem);
    all.push_back(&cases[6].poem);
    const QuestionMaker maker(all);
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        EXPECT_EQ(maker.questionsFor(cases[6].poem, seed).size(), 1u);
        EXPECT_GT(maker.questionsFor(cases[0].poem, seed).size(), 1u);
    }
}

TEST_F(Rules, OptionsAreAlikeSoOnlyTheVerseTellsThem) {
    const ImportedPoem target = poem("tangshi", "李白", "静夜思", "床前明月光，疑是地上霜。\n举头望明月，低头思故乡。");
    const auto questions = questionsOf(target);
    // ASSERT and not EXPECT, because at() below would throw if the kind were missing.
    ASSERT_EQ(questions.count("next"), 1u);
    ASSERT_EQ(questions.count("pic"), 1u);
    for (const char* kind : {"next", "pic"}) {
        const QuestionRecord& q = questions.at(kind);
        EXPECT_TRUE(QuestionRules::sameForm(options(q))) << kind;
        for (const auto& o : options(q)) {
            // Counts characters: five Han characters are fifteen bytes. An option of another
            // length would stand out without any knowledge of the poem.
            EXPECT_EQ(vd::utf8::length(o), 5u) << kind << " " << o;
            // No other line of the poem itself: it would be a second right answer.
            if (o != right(q)) {
                EXPECT_EQ(target.body.find(o), std::string::npos) << kind << " " << o;
            }
        }
    }
    const QuestionRecord& pic = questions.at("pic");
    EXPECT_EQ(pic.imgName, "moon.png");
    // Every option contains the character for the moon in the picture, so the picture alone does
    // not give the answer away.
    for (const auto& o : options(pic)) EXPECT_NE(o.find("月"), std::string::npos) << o;
    EXPECT_EQ(pic.title.find("月"), std::string::npos) << "the cue shows the picture: " << pic.title;

    const QuestionRecord& poet = questions.at("poet");
    std::set<std::string> poets = {"李白", "杜甫", "王维", "孟浩然", "白居易"};
    // The wrong options must come from the five poets that SetUp gave the Tang verse, not from the
    // authors of the ci also in the background.
    for (const auto& o : options(poet)) EXPECT_EQ(poets.count(o), 1u) << "not a known Tang poet: " << o;
    EXPECT_EQ(right(poet), "李白");
}

TEST_F(Rules, APieceIsNamedOnlyWhereItsNameIsItsOwn) {
    // Same poet and same title, so even the poet's name together with the title would fit both
    // pieces, and no title question can be asked.
    const ImportedPoem tune1 = poem("ci", "岳飞", "满江红", "怒发冲冠凭栏处，潇潇雨歇抬望眼。");
    const ImportedPoem tune2 = poem("ci", "岳飞", "满江红", "遥望中原荒烟外，许多城郭风尘恶。");
    const ImportedPoem spring1 = poem("tangshi", "孟浩然", "春晓", "春眠不觉晓，处处闻啼鸟。");
    const ImportedPoem spring2 = poem("tangshi", "元稹", "春晓", "半欲天明半未明，醉闻花气睡闻莺。");
    EXPECT_EQ(questionsOf(tune1, {tune2}).count("title"), 0u) << "one poet's two pieces of one tune";
    // Here the poets differ, so the title is made unique by putting the poet's name before it.
    const auto spring = questionsOf(spring1, {spring2});
    ASSERT_EQ(spring.count("title"), 1u);
    EXPECT_EQ(right(spring.at("title")), "孟浩然《春晓》");
    // The other options name their pieces the same way.
    for (const auto& o : options(spring.at("title"))) EXPECT_NE(o.find("《"), std::string::npos) << o;
    // The same poem without its namesake needs no poet's name, so the bare title is the answer.
    const auto alone = questionsOf(spring1);
    ASSERT_EQ(alone.count("title"), 1u);
    EXPECT_EQ(right(alone.at("title")), "春晓");
}

TEST(QuestionRule, FillCandidatesHoldEachMissingCharacterAsOftenAsTheAnswer) {
    // Each list has twelve candidates, so their number does not decide. One blank for 月 allows one
    // 月 among them, not two; two blanks for 花 need 花 twice; and the last list fails because it has
    // no 月 at all.
    const struct {
        std::vector<std::string> missing, candidates;
        bool ok;
    } cases[] = {
        {{"明", "月"}, {"明", "月", "日", "星", "风", "云", "山", "水", "花", "鸟", "江", "天"}, true},
        {{"明", "月"}, {"明", "月", "月", "星", "风", "云", "山", "水", "花", "鸟", "江", "天"}, false},
        {{"花", "花"}, {"花", "花", "日", "星", "风", "云", "山", "水", "月", "鸟", "江", "天"}, true},
        {{"花", "花"}, {"花", "日", "星", "风", "云", "山", "水", "月", "鸟", "江", "天", "雨"}, false},
        {{"明", "月"}, {"明", "日", "日", "星", "风", "云", "山", "水", "花", "鸟", "江", "天"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(QuestionRules::blanksOnceInCandidates(c.missing, c.candidates), c.ok);
}

TEST(QuestionRule, YuanPlaysAndProseAreToldFromLyricsAndVerse) {
    // The dot between two parts does not decide by itself: 双调・沉醉东风 is a lyric, while 诈妮子调风月・混江龙
    // belongs to a play.
    const struct {
        const char* title;
        bool play;
    } titles[] = {{"双调・沉醉东风", false}, {"越调・天净沙秋思", false}, {"诈妮子调风月・混江龙", true},
                  {"尾声", true}, {"张君瑞闹道场(第一本)・尾", true}};
    for (const auto& t : titles) EXPECT_EQ(QuestionRules::isPlayText(t.title), t.play) << t.title;
    // The second verse contains 曰 and is still not prose, so that character is not enough alone.
    // The last text has no punctuation at all and counts as prose.
    const struct {
        const char* body;
        bool prose;
    } bodies[] = {
        {"枯藤老树昏鸦，小桥流水人家。", false},
        {"帝高阳之苗裔兮，朕皇考曰伯庸。", false},
        {"屈原既放，三年不得复见。乃往见太卜郑詹尹曰：“余有所疑，愿因先生决之。”", true},
        {"余尝谓读书有三到谓心到眼到口到心不在此则眼不看子细心眼既不专一却只漫浪诵读决不能记", true},
    };
    for (const auto& b : bodies) EXPECT_EQ(QuestionRules::isProse(b.body), b.prose) << b.body;
}

TEST(QuestionRule, TheBankCheckRefusesWhatTheClientCannotShowOrAnswer) {
    QuestionRecord text;
    text.poetype = "1";
    text.title = "「床前明月光」的下一句是？";
    text.a = "疑是地上霜";
    text.b = "低头思故乡";
    text.c = "举头望明月";
    text.d = "春眠不觉晓";
    text.answerYes = "A";
    QuestionRecord fill;
    // The title is split at commas and each * is a blank. answerYes lists the missing characters
    // in the order of the blanks, answer holds the twelve candidates to choose from, and a is the
    // hint: here 明 and 光 complete 床前明月光.
    fill.poetype = "2";
    fill.title = "床,前,*,月,*";
    fill.answerYes = "明,光";
    fill.answer = "明光日星风云山水花鸟江天";
    fill.a = "李白《静夜思》";
    // Copied from the complete text question, so its options and answer are already valid and only
    // the picture is new.
    QuestionRecord picture = text;
    picture.poetype = "3";
    picture.imgName = "moon.png";
    // Takes the question by value, so the change applies to a copy and the valid original can be
    // used again by the next case.
    auto with = [](QuestionRecord q, auto change) {
        change(q);
        return q;
    };
    // Each refused case changes one field of a valid question, so the refusal can be traced to it.
    // Fill titles pass with five or seven pieces but not with four or six.
    const struct {
        const char* name;
        QuestionRecord q;
        bool ok;
    } cases[] = {
        {"text question", text, true},
        {"fill of five", fill, true},
        {"picture question", picture, true},
        {"fill of seven", with(fill, [](auto& q) { q.title = "床,前,*,月,*,照,人"; }), true},
        {"fill of six pieces", with(fill, [](auto& q) { q.title = "床,前,*,月,*,照"; }), false},
        {"fill of four pieces", with(fill, [](auto& q) { q.title = "床,*,月,*"; }), false},
        {"fill answer not a candidate", with(fill, [](auto& q) { q.answerYes = "明,霜"; }), false},
        {"fill blanks and answer differ", with(fill, [](auto& q) { q.answerYes = "明"; }), false},
        {"fill of eleven candidates", with(fill, [](auto& q) { q.answer = "明光日星风云山水花鸟江"; }), false},
        {"fill without hint", with(fill, [](auto& q) { q.a.clear(); }), false},
        {"two options alike", with(text, [](auto& q) { q.d = q.b; }), false},
        {"an empty option", with(text, [](auto& q) { q.c.clear(); }), false},
        {"answer not a letter", with(text, [](auto& q) { q.answerYes = "疑是地上霜"; }), false},
        {"answer E", with(text, [](auto& q) { q.answerYes = "E"; }), false},
        {"picture without picture", with(picture, [](auto& q) { q.imgName.clear(); }), false},
        {"unknown kind", with(text, [](auto& q) { q.poetype = "4"; }), false},
        {"no title", with(text, [](auto& q) { q.title.clear(); }), false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(QuestionRules::playable(c.q, &why), c.ok) << c.name << ": " << why;
        // A refusal has to come with a reason, since the bare result would not tell which rule a
        // question broke.
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
}

}  // namespace
