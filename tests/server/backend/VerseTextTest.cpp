#include <gtest/gtest.h>

#include <thread>

#include "server/Database.h"
#include "server/PoemStore.h"
#include "server/VerseIndex.h"
#include "server/VerseText.h"

namespace {

TEST(VerseText, NormalisesTraditionalTextAndPunctuationOfEitherWidth) {
    VerseText text;
    ASSERT_TRUE(text.ok()) << text.error();
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"寥落古行宮，宮花寂寞紅。", "寥落古行宫宫花寂寞红"},
        {"白頭宮女在，閒坐說玄宗。", "白头宫女在闲坐说玄宗"},
        {"床前明月光, 疑是地上霜.", "床前明月光疑是地上霜"},          // half-width marks and a space
        {"「君不見」黃河之水天上來！", "君不见黄河之水天上来"},        // corner quotes
        {"《登鸛雀樓》　王之渙", "登鹳雀楼王之涣"},                      // title marks, ideographic space
        {"欲窮千里目（一作：望），更上一層樓", "欲穷千里目一作望更上一层楼"},  // full-width brackets and colon
        {"秋風……落葉——長安", "秋风落叶长安"},                          // ellipsis and dashes
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text.normalise(c.in), c.out) << c.in;
    // Punctuation stays in a plain conversion.
    EXPECT_EQ(text.toSimplified("春眠不覺曉，處處聞啼鳥。"), "春眠不觉晓，处处闻啼鸟。");
}

TEST(VerseText, EachThreadHasItsOwnWorkingInstance) {
    std::string results[4];
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r] {
            for (int i = 0; i < 50; ++i) r = VerseText::forThisThread().normalise("國破山河在，城春草木深。");
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "国破山河在城春草木深");
}

TEST(PoemStore, KeepsEveryLineAndClauseOnce) {
    const std::vector<std::string> expected = {"风急天高猿啸哀", "渚清沙白鸟飞回", "风急天高猿啸哀渚清沙白鸟飞回",
                                               "无边落木萧萧下", "不尽长江滚滚来", "无边落木萧萧下不尽长江滚滚来",
                                               "好", "是处喧弦管"};
    EXPECT_EQ(PoemStore::linesAndClauses("风急天高猿啸哀，渚清沙白鸟飞回。\n无边落木萧萧下，不尽长江滚滚来。\n"
                                         "风急天高猿啸哀。好。□□自风，是处喧弦管。"),
              expected);
}

class VerseIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_db.open(":memory:", error)) << error;
        ASSERT_TRUE(PoemStore::migrate(m_db));
    }
    int64_t add(const char* collection, const char* title, const char* author, double fame, const char* body) {
        PoemRow p;
        p.collection = collection;
        p.title = title;
        p.author = author;
        p.fame = fame;
        p.era = "tang";
        p.genre = "shi";
        p.body = body;
        return PoemStore::insert(m_db, p);
    }
    Database m_db;
};

TEST_F(VerseIndexTest, FindsWholeLinesAndClausesAndPrefersTheBestKnownPoem) {
    ASSERT_GT(add("tangshi", "静夜思", "李白", 0.4, "床前明月光，疑是地上霜。\n举头望明月，低头思故乡。"), 0);
    ASSERT_GT(add("tang300", "静夜思", "李白", 0.99, "床前明月光，疑是地上霜。\n举头望明月，低头思故乡。"), 0);
    ASSERT_GT(add("songshi", "句", "无名氏", 0.1, "低头思故乡，白发三千丈。"), 0);
    VerseIndex index(m_db);
    for (const char* line : {"床前明月光", "床前明月光疑是地上霜", "低头思故乡"}) {
        auto found = index.find(line);
        ASSERT_TRUE(found) << line;
        EXPECT_EQ(found->collection, "tang300") << line;
        EXPECT_EQ(found->title, "静夜思");
        EXPECT_EQ(found->author, "李白");
    }
    auto other = index.find("白发三千丈");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->collection, "songshi");
    for (const char* missing : {"床前明月", "疑是地上霜举头望明月", "床前明月光，疑是地上霜", ""})
        EXPECT_FALSE(index.find(missing)) << missing;
}

}  // namespace
