/*
 * Checks the shipped text resources rather than code: Content.json must be a flat object of
 * strings, and each key the game reads must have the form its reader expects. The list of keys and
 * their kinds comes from allContentKeys, and the values are fetched through StringFormat as in the
 * game. ShieldWord.json is checked to be one line of words separated by commas. CoreTest points
 * file access at the real res folder, so the tests have to run where that folder can be found.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <regex>

#include "core/ContentKeys.h"
#include "core/StringFormat.h"
#include "tests/core/CoreTestEnv.h"

namespace {

// Tells whether the whole text has the form of the given kind, as regex_match allows nothing
// before or after the pattern. No kind accepts an empty text. For example, "9:05" and "23:59" are
// times of day but "24:00" is not, and a name with stars needs exactly one hyphen and a star count
// without a leading zero. The patterns are static, so they are compiled once and not for each key.
bool matchesKind(const std::string& v, ContentKind kind) {
    static const std::regex integer("-?[0-9]+");
    static const std::regex decimal("-?[0-9]+(\\.[0-9]+)?");
    static const std::regex url("http://[^ ]+");
    static const std::regex host("[A-Za-z0-9.-]+");
    static const std::regex intPair("[0-9]+-[0-9]+");
    static const std::regex timeOfDay("([01]?[0-9]|2[0-3]):[0-5][0-9]");
    static const std::regex danNameStars("[^-]+-[1-9][0-9]*");
    static const std::regex categoryList("[0-9]+-[^-,]+(,[0-9]+-[^-,]+)*");
    static const std::regex wordList("[^-]+(-[^-]+)*");
    switch (kind) {
        case ContentKind::Text:
            return !v.empty();
        case ContentKind::Integer:
            return std::regex_match(v, integer);
        case ContentKind::Decimal:
            return std::regex_match(v, decimal);
        case ContentKind::Url:
            return std::regex_match(v, url);
        case ContentKind::Host:
            return std::regex_match(v, host);
        case ContentKind::IntPair:
            return std::regex_match(v, intPair);
        case ContentKind::TimeOfDay:
            return std::regex_match(v, timeOfDay);
        case ContentKind::DanNameStars:
            return std::regex_match(v, danNameStars);
        case ContentKind::CategoryList:
            return std::regex_match(v, categoryList);
        case ContentKind::WordList:
            return std::regex_match(v, wordList);
    }
    return false;
}

}  // namespace

class ContentJsonTest : public CoreTest {};

TEST_F(ContentJsonTest, IsAnObjectOfTexts) {
    std::string json = vd::FileUtils::getInstance()->getStringFromFile("Content.json");
    ASSERT_FALSE(json.empty());
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    ASSERT_FALSE(doc.HasParseError());
    ASSERT_TRUE(doc.IsObject());
    // A value that is not text reads as "" through getJsonString, so a number written without
    // quotes would look like a missing entry in the game.
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        EXPECT_TRUE(it->value.IsString()) << it->name.GetString();
    }
}

TEST_F(ContentJsonTest, EveryKeyTheGameReadsIsThereInTheFormItsReaderParses) {
    // A missing key also comes back as "", which each kind refuses, so this one check covers both
    // absence and a wrong form.
    for (const ContentKey& key : allContentKeys()) {
        std::string value = StringFormat::getJsonString(key.name);
        EXPECT_TRUE(matchesKind(value, key.kind)) << key.name << " = \"" << value << "\"";
    }
}

TEST_F(ContentJsonTest, MatchLengthHasANumberTextForEveryQuestion) {
    // std::stoi throws if the text does not start with a number, which also fails the test.
    int count = std::stoi(StringFormat::getJsonString(kKeySubjectCount));
    EXPECT_GE(count, 5);  // the fifth question is the double-score one
    EXPECT_LE(count, kMaxSubjectCount);
}

TEST_F(ContentJsonTest, SensitiveWordListIsPlainCommaSeparatedText) {
    std::string words = vd::FileUtils::getInstance()->getStringFromFile("ShieldWord.json");
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.find('\n'), std::string::npos);  // a line break would become part of a word
    // The first word of the list is placed behind other text, so it has to be found inside a
    // longer message and not just as an exact match.
    EXPECT_TRUE(
        StringFormat::isHaveSensitive("这里有" + StringFormat::split(words, ",")[0].asString()));
    EXPECT_FALSE(StringFormat::isHaveSensitive("床前明月光"));
}
