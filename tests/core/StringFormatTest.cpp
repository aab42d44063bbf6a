/*
 * Checks the text helpers of the core: splitting, date and time arithmetic, character counts, the
 * sensitive word filter, lookups in Content.json and enciphering of messages. The pure functions
 * are run over tables of input and expected output. The others read the virtual clock, the
 * resource folder or the configuration, which CoreTest resets, so these tests change one of those
 * sources and look at the next result. Tests with their own files switch the resource folder
 * before the first lookup.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/StringFormat.h"
#include "net/wire/DES.h"
#include "tests/core/CoreTestEnv.h"

namespace {

// Unpacks split results for comparison and also checks that each piece is stored as a string, not
// as some other kind of Value.
std::vector<std::string> texts(const vd::ValueVector& pieces) {
    std::vector<std::string> out;
    for (const auto& p : pieces) {
        EXPECT_EQ(p.getType(), vd::Value::Type::String);
        out.push_back(p.asString());
    }
    return out;
}

}  // namespace

class StringFormatTest : public CoreTest {};

TEST_F(StringFormatTest, SplitNeverYieldsEmptyPieces) {
    struct Case {
        std::string text;
        std::string separator;
        std::vector<std::string> pieces;
    };
    // Separators in a row, at the start or at the end leave no trace, and a text made only of them
    // gives an empty list. A piece's index therefore does not tell which field it was: in "a--b"
    // the piece at index 1 is "b".
    const Case cases[] = {
        {"", ",", {}},
        {"a--b", "-", {"a", "b"}},
        {"-a-", "-", {"a"}},
        {"---", "-", {}},
        {"whole", ",", {"whole"}},
        {"1-唐诗,2-宋词", ",", {"1-唐诗", "2-宋词"}},
        {"12:30:45", ":", {"12", "30", "45"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(StringFormat::split(c.text, c.separator)), c.pieces) << c.text;
    }
}

TEST_F(StringFormatTest, TimeStampsAreBeijingTimeInUnixSeconds) {
    struct Case {
        const char* date;
        const char* time;
        long long expected;
    };
    // Expected values are the Unix times of the instants in UTC+8.
    const Case cases[] = {
        {"1970-01-01", "08:00:00", 0},          {"2017-03-05", "12:30:45", 1488688245},
        {"2016-02-29", "12:00:00", 1456718400}, {"1999-12-31", "23:59:59", 946655999},
        {"2000-03-01", "08:00:00", 951868800},  {"2100-03-01", "00:00:00", 4107513600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringFormat::getIntTimeStamp(c.date, c.time), c.expected)
            << c.date << " " << c.time;
    }
    date_time dt;
    dt.year = 2017;
    dt.month = 3;
    dt.day = 5;
    dt.hour = 12;
    dt.minute = 30;
    dt.second = 45;
    EXPECT_EQ(StringFormat::getTimeStamp(dt), 1488688245);
    // Missing pieces read as 0 instead of indexing past the end.
    EXPECT_EQ(StringFormat::getIntTimeStamp("1970-01", ""), -115200);
}

TEST_F(StringFormatTest, CurrentDateAndTimeComeFromTheClockInLocalTime) {
    EXPECT_EQ(StringFormat::getCurDate(), "2017-03-05");
    EXPECT_EQ(StringFormat::getCurTime(), "09:05:07");
    // Going from the clock to text and back must give the same instant. This works out exactly
    // because the start time is a whole number of seconds.
    EXPECT_EQ(StringFormat::getIntTimeStamp(StringFormat::getCurDate(), StringFormat::getCurTime()),
              kStartMillis / 1000);
    // 09:05:07 plus 15 hours is 24:05:07, which is 00:05:07 on the next day.
    vd::Clock::instance().advance(15 * 3600);  // past midnight
    EXPECT_EQ(StringFormat::getCurDate(), "2017-03-06");
    EXPECT_EQ(StringFormat::getCurTime(), "00:05:07");
}

TEST_F(StringFormatTest, MilliSecKeepsTheLow32BitsWithSign) {
    struct Case {
        int64_t wallMillis;
        int32_t expected;
    };
    // 2^31 + 5 sets the sign bit and reads as -2^31 + 5 = -2147483643, while 2^32 + 7 loses its
    // upper half and leaves 7. The last row is a present-day time, which no longer fits 32 bits,
    // so its expected value is worked out with the same cut.
    const Case cases[] = {
        {1482735112, 1482735112},
        {(int64_t{1} << 31) + 5, -2147483643},
        {(int64_t{1} << 32) + 7, 7},
        {kStartMillis, static_cast<int32_t>(static_cast<uint32_t>(kStartMillis))},
    };
    for (const auto& c : cases) {
        vd::Clock::instance().setWallMillis(c.wallMillis);
        EXPECT_EQ(StringFormat::getMilliSec(), c.expected) << c.wallMillis;
    }
}

TEST_F(StringFormatTest, DateTextConversions) {
    struct Case {
        std::string (*convert)(const std::string&);
        std::string in;
        std::string out;
    };
    // transAllDate keeps the digits of both date and time. transDate gives the date digits alone,
    // even if a time follows.
    const Case cases[] = {
        {&StringFormat::transAllDate, "2017-03-05 12:30:45", "20170305123045"},
        {&StringFormat::transAllDate, "", ""},
        {&StringFormat::transDate, "2017-03-05", "20170305"},
        {&StringFormat::transDate, "2017-03-05 12:30:45", "20170305"},
        {&StringFormat::transDate, "", ""},
        {&StringFormat::transTime, "12:30:45", "123045"},
        {&StringFormat::transTime, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.convert(c.in), c.out) << c.in;
    }
}

TEST_F(StringFormatTest, DiffTimeIsSymmetricAndCrossesCalendarBoundaries) {
    struct Case {
        const char* a;
        const char* b;
        double seconds;
    };
    // In 2017 the second after 28 February is 1 March, while in 2016 the 29th lies between, so two
    // days pass. The year rows differ by the leap day in the same way. In the last row
    // "2017030512" is read as 12:00:00, one second after 11:59:59.
    const Case cases[] = {
        {"20170305123045", "20170305123000", 45},
        {"20170301000000", "20170228235959", 1},
        {"20160301000000", "20160228000000", 2 * 86400},
        {"20170101000000", "20161231235959", 1},
        {"20170101000000", "20160101000000", 366 * 86400},
        {"20180101000000", "20170101000000", 365 * 86400},
        {"20170305123045", "20170305123045", 0},
        {"2017030512", "20170305115959", 1},  // missing groups read as 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringFormat::GetDiffTime(c.a, c.b), c.seconds) << c.a << " " << c.b;
        // With the arguments swapped the result is the same, not its negative, so callers cannot
        // learn from it which time is later.
        EXPECT_EQ(StringFormat::GetDiffTime(c.b, c.a), c.seconds) << c.b << " " << c.a;
    }
    TTime t;
    t.year = 2017;
    t.month = 3;
    t.day = 1;
    t.millisecond = 1999;
    // Counts from the start of the year and includes the current day in full: January and February
    // have 31 + 28 days and the first of March adds one, which makes 60 days. The 1999
    // milliseconds add one whole second and the rest is cut off.
    EXPECT_EQ(GetSecondTime(t), (31 + 28 + 1) * 86400LL + 1);
    long long seconds = 0;
    DiffTime(t, seconds);
    // The count starts with the year 2000: four cycles of 366 + 365 + 365 + 365 days cover 2000 to
    // 2015, another 366 days cover 2016, and the seconds within 2017 come on top.
    EXPECT_EQ(seconds, (366 + 365 + 365 + 365) * 4 * 86400LL + 366 * 86400LL + GetSecondTime(t));
}

TEST_F(StringFormatTest, TextMeasures) {
    struct Case {
        std::string text;
        int chinese;
        int size;
        bool hasLatin;
    };
    // Full-width punctuation such as "，" counts as Chinese. The size is in characters and not in
    // UTF-8 bytes, so "中文abc" has 5. Digits alone do not count as Latin text.
    const Case cases[] = {
        {"中文abc", 2, 5, true},  {"", 0, 0, false}, {"床前明月光", 5, 5, false},
        {"123，。", 2, 5, false}, {"Z", 0, 1, true}, {"明z", 1, 2, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringFormat::getChineseCount(c.text), c.chinese) << c.text;
        EXPECT_EQ(StringFormat::getTextSize(c.text), c.size) << c.text;
        EXPECT_EQ(StringFormat::isHaveE(c.text), c.hasLatin) << c.text;
    }
    // The test looks at one byte: 0xE4 is the lead byte of a three-byte UTF-8 sequence, as in "中".
    EXPECT_TRUE(StringFormat::isChineseChar(0xE4));
    EXPECT_FALSE(StringFormat::isChineseChar('a'));
}

TEST_F(StringFormatTest, SensitiveWordsAreMatchedByteForByte) {
    ScratchDir dir;
    // The words are taken exactly as they stand between the commas, with no trimming and no change
    // of case. So "a b" needs its space to match, and the line break at the end becomes part of
    // the last word.
    dir.write("ShieldWord.json", "赌博,Fuck,a b,tail\n");
    useResourceDir(dir.path());
    struct Case {
        const char* text;
        bool sensitive;
    };
    const Case cases[] = {
        {"不要赌博", true}, {"Fuck off", true}, {"FUCK", false}, {"fuck", false},
        {"x a b y", true},  {"ab", false},      {"tail", false},  // the line break belongs to the
                                                                  // word
        {"tail\n", true},   {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringFormat::isHaveSensitive(c.text), c.sensitive) << c.text;
    }
}

TEST_F(StringFormatTest, NoSensitiveWordsWithoutTheFile) {
    ScratchDir dir;
    useResourceDir(dir.path());
    EXPECT_FALSE(StringFormat::isHaveSensitive("任何文字"));
    // An empty file must give no words at all. A single empty word would be found in any text and
    // mark everything as sensitive.
    dir.write("ShieldWord.json", "");
    EXPECT_FALSE(StringFormat::isHaveSensitive("任何文字"));
}

TEST_F(StringFormatTest, JsonStringLooksUpTextsAndSeesChangesToTheFile) {
    ScratchDir dir;
    dir.write("Content.json", R"({"Tip7":"购买成功","Count":5,"Nested":{"a":"b"}})");
    useResourceDir(dir.path());
    EXPECT_EQ(StringFormat::getJsonString("Tip7"), "购买成功");
    EXPECT_EQ(StringFormat::getJsonString("Missing"), "");
    EXPECT_EQ(StringFormat::getJsonString("Count"), "");  // not text
    EXPECT_EQ(StringFormat::getJsonString("Nested"), "");

    // The file is rewritten under the same file access object, so the new text shows up only if
    // the lookup does not hold on to the old content.
    dir.write("Content.json", R"({"Tip7":"已购买"})");
    EXPECT_EQ(StringFormat::getJsonString("Tip7"), "已购买");

    // A file that no longer holds an object gives an empty text. The value read just before must
    // not live on.
    dir.write("Content.json", "[\"not an object\"]");
    EXPECT_EQ(StringFormat::getJsonString("Tip7"), "");
    dir.write("Content.json", "{broken");
    EXPECT_EQ(StringFormat::getJsonString("Tip7"), "");
}

TEST_F(StringFormatTest, JsonStringPrefersContentOverrides) {
    ScratchDir dir;
    std::string overrides =
        dir.write("over.json", R"({"WaitToOpen":"马上就好","SERVER_PORT_SC":"28090"})");
    std::string program = "verseduel";
    std::string flag = "--content-overrides";
    const char* argv[] = {program.c_str(), flag.c_str(), overrides.c_str()};
    // The count has to match the array, which has no null pointer at its end.
    AppConfig::getInstance()->applyCommandLine(3, argv);

    EXPECT_EQ(StringFormat::getJsonString("WaitToOpen"), "马上就好");
    EXPECT_EQ(StringFormat::getJsonString("SERVER_PORT_SC"), "28090");
    // Overrides work key by key: this one is not in the overrides file, so the lookup goes on to
    // the packaged texts.
    EXPECT_EQ(StringFormat::getJsonString("SERVER_PORT_FHL"), "18091");  // from res/Content.json
}

TEST_F(StringFormatTest, DesStringUsesTheKeySettingAndFollowsItsChanges) {
    std::string message = "{type:'join_request','userid':'u1'}*";
    // The helper must give the same hex as the cipher class used directly with the configured key,
    // which ties it to the results checked in the DES tests.
    EXPECT_EQ(StringFormat::getDESString(message), DES("Vd26Poem").encryptToHex(message));
    EXPECT_EQ(StringFormat::getDESString(std::string(16, 'a')).size(), 32u);
    // 16 characters fill two blocks and give 32 digits; one more starts a third block and gives
    // 48.
    EXPECT_EQ(StringFormat::getDESString(std::string(17, 'a')).size(), 48u);
    EXPECT_EQ(StringFormat::getDESString(""), "");

    // Neither the configuration nor any other object is rebuilt after this, so the key has to be
    // looked up anew for the next call. A key or cipher kept from the first call would fail here.
    setenv("VERSEDUEL_DES_KEY", "Other123", 1);
    EXPECT_EQ(StringFormat::getDESString(message), DES("Other123").encryptToHex(message));
}
