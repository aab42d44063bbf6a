/*
 * Checks how text is measured, shaped into glyphs and broken into lines with real font files. Font
 * names go through a font map to a file and face; the shaper turns text into runs of glyphs with
 * widths, and the layout uses such widths to choose its line breaks. Which fonts are installed
 * differs between machines, so expected widths are mostly stated in em or measured with the same
 * FontMetrics, and checks that need a particular face are skipped without it. FontMetrics is a
 * shared instance, which the fixture rebuilds for each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "engine/ui/FontMetrics.h"
#include "tests/engine/ui/UiTestSupport.h"

namespace {

using vd::FontMetrics;
using vd::LineBreak;

class FontMetricsTest : public ::testing::Test {
protected:
    // The order matters: the resource location is set first, then FileUtils is recreated with its
    // search path, and only then is FontMetrics recreated, so that it starts from the new paths
    // and not from fonts resolved earlier.
    void SetUp() override {
        uitest::useRepositoryResources();
        vd::FileUtils::destroyInstance();
        vd::FileUtils::getInstance()->addSearchPath("res");
        FontMetrics::destroyInstance();
        fm = FontMetrics::getInstance();
    }
    // One test loads another font map; dropping the instance keeps that map from reaching whatever
    // runs next.
    void TearDown() override { FontMetrics::destroyInstance(); }
    FontMetrics* fm = nullptr;
};

// Joins the lines with nothing between them. The result equals the laid-out text only if no break
// dropped a character, so it suits text without spaces or newlines.
std::string joined(const vd::TextBlock& b) {
    std::string s;
    for (const auto& l : b.lines) s += l.text;
    return s;
}

TEST_F(FontMetricsTest, GameFontNamesResolveToInstalledFiles) {
    for (const char* name : {"simhei.ttf", "STXINGKA.ttf", "Arial"}) {
        EXPECT_FALSE(fm->resolve(name).path.empty()) << name;
    }
}

TEST_F(FontMetricsTest, WidthsFollowTheGlyphs) {
    const float cjk20 = fm->measureWidth("simhei.ttf", "诗词", 20);
    const float cjk40 = fm->measureWidth("simhei.ttf", "诗词", 40);
    // Han characters are full width: two of them take about two em.
    EXPECT_NEAR(cjk20, 40.0f, 4.0f);
    // Width grows in step with the font size; the margin of one unit leaves room for rounding of
    // the advances.
    EXPECT_NEAR(cjk40, 2 * cjk20, 1.0f);
    EXPECT_LT(fm->measureWidth("simhei.ttf", "ab", 20), cjk20);
    EXPECT_LT(fm->measureWidth("Arial", "iiii", 20), fm->measureWidth("Arial", "WWWW", 20));
    EXPECT_FLOAT_EQ(fm->measureWidth("simhei.ttf", "", 20), 0.0f);
    // Several lines measure as the widest one.
    EXPECT_FLOAT_EQ(fm->measureWidth("simhei.ttf", "诗\n诗词", 20), cjk20);
}

TEST_F(FontMetricsTest, LineMetricsAreSane) {
    const vd::TextBlock b = fm->layout("simhei.ttf", "诗", 30);
    EXPECT_GT(b.lineHeight, 30.0f);
    EXPECT_GT(b.ascender, 0.0f);
    EXPECT_LT(b.descender, 0.0f);
    EXPECT_FLOAT_EQ(b.height, b.lineHeight);
    // A block is as high as its line count times the line height, with no extra gap between lines:
    // three lines give exactly three heights.
    EXPECT_FLOAT_EQ(fm->layout("simhei.ttf", "诗\n词\n韵", 30).height, 3 * b.lineHeight);
}

// The pair "AV" must come out more than one unit narrower than its letters measured apart, which
// proves that pair spacing is applied and not just a sum of advances. The check relies on a face
// known to kern this pair, hence the skip for other fonts.
TEST_F(FontMetricsTest, KerningTightensPairs) {
    if (fm->resolve("Arial").path.find("DejaVu") == std::string::npos)
        GTEST_SKIP() << "no kerned Latin face";
    const float pair = fm->measureWidth("Arial", "AV", 40);
    const float apart = fm->measureWidth("Arial", "A", 40) + fm->measureWidth("Arial", "V", 40);
    EXPECT_LT(pair, apart - 1.0f);
}

// Counts glyphs over all runs of a line. The number can differ from the number of characters,
// since a ligature draws several characters with one glyph.
size_t glyphCount(const vd::ShapedLine& line) {
    size_t n = 0;
    for (const auto& run : line.runs) n += run.glyphs.size();
    return n;
}

TEST_F(FontMetricsTest, TheShaperChoosesTheGlyphs) {
    const float em = 40;
    // The Chinese locale picks the font's full-width quotation marks even from a face whose
    // character map gives the narrow Japanese ones (the first face of the CJK collection).
    const std::string collection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    const std::string map = ::testing::TempDir() + "vd-fonts-first-face.json";
    {
        std::FILE* f = std::fopen(map.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Only the default font is pointed at face 0 of the collection. "Arial" is written back
        // with the path it already had, so the new map does not change it.
        std::fprintf(f, R"({"default": {"file": "%s", "face": 0}, "Arial": "%s"})",
                     collection.c_str(), fm->resolve("Arial").path.c_str());
        std::fclose(f);
    }
    ASSERT_TRUE(fm->loadFontMap(map));
    // The collection may not be installed; resolve() then gives another path and the quotation
    // mark check is left out.
    if (fm->resolve("default").path == collection) {
        const vd::ShapedLine& quoted = fm->shape("default", "“诗”", em);
        EXPECT_EQ(glyphCount(quoted), 3u);
        // Two quotation marks and one Han character, each a full em wide, make 3 * 40 = 120.
        // Narrow marks would fall clearly short of that.
        EXPECT_NEAR(quoted.width, 3 * em, 0.5f);
        EXPECT_FLOAT_EQ(quoted.advances[0], em);
    }
    // Puts the repository's own map back, since the checks below compare with the default face it
    // names.
    ASSERT_TRUE(fm->loadFontMap("fonts.json"));

    // The Latin face's own ligature is one glyph for three characters, and the first
    // character carries its advance.
    if (fm->resolve("Arial").path.find("DejaVu") != std::string::npos) {
        const vd::ShapedLine ffi = fm->shape("Arial", "ffi", em);
        EXPECT_EQ(glyphCount(ffi), 1u);
        ASSERT_EQ(ffi.advances.size(), 3u);
        EXPECT_FLOAT_EQ(ffi.advances[0], ffi.width);
        // The advances stay one per character, not one per glyph, and the characters swallowed by
        // the ligature hold zero. The sum over the characters therefore still equals the line
        // width.
        EXPECT_FLOAT_EQ(ffi.advances[1] + ffi.advances[2], 0.0f);
    }

    // Characters a face lacks come from the default face, in a run of their own, and the
    // runs follow each other along the line.
    const vd::ShapedLine mixed = fm->shape("Arial", "Score 得分", em);
    ASSERT_GE(mixed.runs.size(), 2u);
    const auto& latin = mixed.runs.front();
    const auto& han = mixed.runs.back();
    EXPECT_EQ(latin.font.path, fm->resolve("Arial").path);
    EXPECT_EQ(han.font.path, fm->resolve("default").path);
    EXPECT_EQ(han.font.faceIndex, fm->resolve("default").faceIndex);
    EXPECT_GT(han.glyphs.front().x, latin.glyphs.back().x);
    // What follows the start of the Han run is just its two characters, 2 * 40 = 80. This shows
    // that glyph positions count from the start of the line and not from the start of their run.
    EXPECT_NEAR(mixed.width - han.glyphs.front().x, 2 * em, 0.5f);
    EXPECT_FLOAT_EQ(fm->measureWidth("Arial", "Score 得分", em), mixed.width);
}

TEST_F(FontMetricsTest, UnknownFontFallsBackToDefaultOnce) {
    // The capture spans both measurements, so a warning repeated by the second one would be found
    // by the search for a second mention below.
    testing::internal::CaptureStderr();
    const float w1 = fm->measureWidth("NoSuchFont.ttf", "诗词ab", 24);
    const float w2 = fm->measureWidth("NoSuchFont.ttf", "诗词ab", 24);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(w1, fm->measureWidth("default", "诗词ab", 24));
    EXPECT_FLOAT_EQ(w1, w2);
    EXPECT_GT(w1, 0.0f);
    const auto first = log.find("NoSuchFont.ttf");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("NoSuchFont.ttf", first + 1), std::string::npos) << log;
}

TEST_F(FontMetricsTest, LineBreaking) {
    const float size = 20;
    // Limits are built from measured widths, so a case means "just room for these characters"
    // whatever font the name resolves to. The small amounts added or taken away keep a limit from
    // falling exactly on a line's width.
    auto w = [&](const char* font, const char* s) { return fm->measureWidth(font, s, size); };
    struct Case {
        const char* name;
        const char* font;
        std::string text;
        // Zero means no limit: the text then breaks at its newlines only.
        float maxWidth;
        LineBreak mode;
        std::vector<std::string> lines;
    };
    // In Words mode lines are evened out, not filled from the top. Ten characters with room for
    // eight would fill as 8 + 2, but the expected result is 5 + 5. Punctuation rules come before
    // evenness: in a verse of twelve with room for five, the comma may not start a line, so the
    // lines hold 4, 5 and 3 characters. Anywhere mode fills the first line even inside a word,
    // giving "ab abc" and "def", but still keeps a question mark from starting a line.
    const Case cases[] = {
        {"cjk breaks between any two characters",
         "simhei.ttf",
         "床前明月光",
         w("simhei.ttf", "床前明") + 1,
         LineBreak::Words,
         {"床前", "明月光"}},
        {"latin breaks at spaces and drops them",
         "Arial",
         "hello world again",
         w("Arial", "hello world") + 1,
         LineBreak::Words,
         {"hello world", "again"}},
        {"a word never splits when it fits a line",
         "Arial",
         "ab abcdef",
         w("Arial", "abcdef") + 1,
         LineBreak::Words,
         {"ab", "abcdef"}},
        {"a word wider than the line splits by character",
         "Arial",
         "abcdefgh",
         w("Arial", "abcd") + 0.5f,
         LineBreak::Words,
         {"abcd", "efgh"}},
        {"latin next to cjk may break at the boundary",
         "simhei.ttf",
         "春眠abc",
         w("simhei.ttf", "春眠ab"),
         LineBreak::Words,
         {"春眠", "abc"}},
        {"anywhere mode fills the line inside a word",
         "Arial",
         "ab abcdef",
         w("Arial", "ab abc") + 0.5f,
         LineBreak::Anywhere,
         {"ab abc", "def"}},
        {"anywhere mode still keeps a question mark off the start of a line",
         "simhei.ttf",
         "春眠不觉晓？",
         w("simhei.ttf", "春眠不觉晓") + 1,
         LineBreak::Anywhere,
         {"春眠不", "觉晓？"}},
        {"words mode moves that word down whole",
         "Arial",
         "ab abcd",
         w("Arial", "ab abc") + 0.5f,
         LineBreak::Words,
         {"ab", "abcd"}},
        {"explicit newlines always break",
         "simhei.ttf",
         "春\n\n晓",
         0,
         LineBreak::Words,
         {"春", "", "晓"}},
        {"no limit keeps one line",
         "Arial",
         "a long line of words",
         0,
         LineBreak::Words,
         {"a long line of words"}},
        {"closing punctuation never starts a line: its character comes down with it",
         "simhei.ttf",
         "床前明月光，疑是地上霜。",
         w("simhei.ttf", "床前明月光") + 1,
         LineBreak::Words,
         {"床前明月", "光，疑是地", "上霜。"}},
        {"a question mark is not left alone on a line, nor with only its character",
         "simhei.ttf",
         "春眠不觉晓？",
         w("simhei.ttf", "春眠不觉晓") + 1,
         LineBreak::Words,
         {"春眠不", "觉晓？"}},
        {"a short last line takes from the line above",
         "simhei.ttf",
         "春眠不觉晓处处闻啼鸟",
         w("simhei.ttf", "春眠不觉晓处处闻") + 1,
         LineBreak::Words,
         {"春眠不觉晓", "处处闻啼鸟"}},
        {"three lines even out",
         "simhei.ttf",
         "白日依山尽黄河入海流欲穷千里目",
         w("simhei.ttf", "白日依山尽黄河") + 1,
         LineBreak::Words,
         {"白日依山尽", "黄河入海流", "欲穷千里目"}},
        {"evening out keeps the punctuation rules",
         "simhei.ttf",
         "床前明月光，疑是地上霜。",
         w("simhei.ttf", "床前明月光，疑是地上霜") - 1,
         LineBreak::Words,
         {"床前明月光，", "疑是地上霜。"}},
        {"latin words even out too",
         "Arial",
         "one two three four five go",
         w("Arial", "one two three four five") + 1,
         LineBreak::Words,
         {"one two three", "four five go"}},
        {"quotes stay with what they open and close",
         "simhei.ttf",
         "李白说“床前明月光”",
         w("simhei.ttf", "李白说“") + 1,
         LineBreak::Words,
         {"李白", "说“床前", "明月光”"}},
        {"a line narrower than one character still takes one",
         "simhei.ttf",
         "诗词",
         3,
         LineBreak::Words,
         {"诗", "词"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vd::TextBlock b = fm->layout(c.font, c.text, size, c.maxWidth, c.mode);
        std::vector<std::string> got;
        for (const auto& l : b.lines) got.push_back(l.text);
        EXPECT_EQ(got, c.lines);
        for (const auto& l : b.lines) {
            // A line's width must match its own text measured alone. After "hello world" the space
            // dropped at the break must therefore not be counted.
            EXPECT_FLOAT_EQ(l.width, fm->measureWidth(c.font, l.text, size)) << l.text;
        }
    }
}

TEST_F(FontMetricsTest, WrappedCjkKeepsEveryCharacterWithinWidth) {
    const std::string verse = "白日依山尽黄河入海流欲穷千里目更上一层楼";
    // At size 28 and one em per character, four characters take 112 and five would take 140, so a
    // line holds four at most and the twenty characters need at least five lines.
    const float maxWidth = 130;
    const vd::TextBlock b = fm->layout("STXINGKA.ttf", verse, 28, maxWidth);
    // Evening out the lines moves characters between them; this makes sure that none is lost,
    // doubled or put out of order on the way.
    EXPECT_EQ(joined(b), verse);
    EXPECT_GT(b.lines.size(), 3u);
    for (const auto& l : b.lines) EXPECT_LE(l.width, maxWidth) << l.text;
    EXPECT_LE(b.width, maxWidth);
}

}  // namespace
