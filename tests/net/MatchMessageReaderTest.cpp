/*
 * Checks how JSON text from the match server turns into a MatchMessage, and how a question in JSON
 * turns into a SubjectRecord and then into a stored ValueMap. The message tests pass bytes and a
 * length through readBody and compare members; a member that is absent or of the wrong kind must
 * stay unset without failing the whole read. The record tests parse with rapidjson first, read the
 * value, write it to a map and read that map back, so both directions have to agree. Stderr is
 * captured around reads that may log, either to check the line or to keep it out of the test
 * output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "net/MatchMessageReader.h"
#include "net/SubjectRecord.h"

namespace {

bool readBody(const std::string& body, MatchMessage& out) {
    return MatchMessageReader::read(body.data(), body.size(), out);
}

// A body is refused when it does not parse, when its top level is not an object, when type is
// absent or not text, and when the object is cut short or followed by more text.
TEST(MatchMessageReader, RejectsWhatScreensIgnore) {
    const std::vector<std::string> bodies = {
        "", "not json", "[{\"type\":\"end\"}]", "\"end\"", "{}", "{\"type\":7}",
        "{\"type\":\"end\"} trailing", "{\"type\":\"end\"",
        // Nested past any stack: a parse error, not a crash.
        std::string(200000, '['),
    };
    for (const std::string& body : bodies) {
        MatchMessage message;
        // A marker value: if it is still there after the read, the refused body has left the
        // output untouched.
        message.type = "before";
        // The capture is opened anew for each body, so the [match] line logged for one cannot
        // satisfy the check of the next.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(readBody(body, message)) << body;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.type, "before") << body;
        EXPECT_NE(log.find("[match]"), std::string::npos) << body;
    }
}

TEST(MatchMessageReader, ReadsExactlyLengthBytes) {
    // The queue hands out bodies without a terminating zero; bytes past the length must not count.
    const std::string buffer = "{\"type\":\"end\"}{\"type\":\"join\"}";
    MatchMessage message;
    // The first object is exactly 14 characters long. Reading further would meet the second
    // object, which counts as trailing text and would make the read fail.
    ASSERT_TRUE(MatchMessageReader::read(buffer.data(), 14, message));
    EXPECT_EQ(message.type, "end");
}

TEST(MatchMessageReader, MembersTable) {
    struct Case {
        const char* name;
        std::string body;
        // Runs on the message after a successful read. A failed ASSERT inside it returns from the
        // lambda only, so the loop goes on to the next row.
        std::function<void(const MatchMessage&)> check;
    };
    const std::vector<Case> cases = {
        {"join with both sides' letters",
         R"({"type":"join","useridA":"7","nicknameA":"李白","lvA":"3","danA":"2","starA":"1",)"
         R"("headimgurlA":"http://h/a.png","maxscore":"400","useridB":"8"})",
         [](const MatchMessage& m) {
             EXPECT_EQ(m.type, "join");
             EXPECT_EQ(m.side("A").nickname, "李白");
             EXPECT_EQ(m.side("A").headimgurl, "http://h/a.png");
             // Side A is looked at both through the letter and through the member, so both ways
             // must show the values of the keys that end in A.
             EXPECT_EQ(m.sideA.star, "1");
             EXPECT_EQ(m.side("B").userid, "8");
             // The body has no nicknameB. An absent key leaves the member unset, which is not the
             // same as empty text.
             EXPECT_FALSE(m.side("B").nickname);
             // Looking up a letter that is neither A nor B must still give a side that can be
             // read, with nothing set in it.
             EXPECT_FALSE(m.side("C").userid);
             EXPECT_EQ(m.maxscore, "400");
             EXPECT_FALSE(m.poetrys);
         }},
        {"numbers where texts belong are left out",
         R"({"type":"answer_result","answerY":"isok","number":12.5,"otherans":null,"skillnumber":"0"})",
         [](const MatchMessage& m) {
             EXPECT_EQ(m.answerY, "isok");
             // 12.5 is a number and null is no text, so both members stay unset. Nothing is
             // converted, and the members around them are still read.
             EXPECT_FALSE(m.number);
             EXPECT_FALSE(m.otherans);
             EXPECT_EQ(m.skillnumber, "0");
         }},
        {"poetrys that is not an object",
         R"({"type":"nextpoetrys","poetrys":"q1"})",
         [](const MatchMessage& m) { EXPECT_FALSE(m.poetrys); }},
        {"fly-flower join",
         R"({"type":"join_B","useridB":"5","flystr":"花","ansp":"A","time":"20"})",
         [](const MatchMessage& m) {
             EXPECT_EQ(m.flystr, "花");
             EXPECT_EQ(m.ansp, "A");
             EXPECT_EQ(m.time, "20");
         }},
        {"rejoin answer",
         R"({"type":"endwifi_poe","state":"success","numberA":"120","subjectcount":"3",)"
         R"("cuttime":"2017-03-05 12:30:45","poetrys":{"sortid":4,"poetrystime":"2017-03-05 12:30:40"}})",
         [](const MatchMessage& m) {
             EXPECT_EQ(m.state, "success");
             EXPECT_EQ(m.sideA.number, "120");
             EXPECT_EQ(m.subjectcount, "3");
             EXPECT_EQ(m.cuttime, "2017-03-05 12:30:45");
             // ASSERT, because the lines below dereference the member and must not run when it is
             // unset.
             ASSERT_TRUE(m.poetrys);
             // sortid is a JSON integer inside poetrys, while counts such as numberA and
             // subjectcount come as text.
             EXPECT_EQ(m.poetrys->sortid, 4);
             EXPECT_EQ(m.poetrys->poetrysTime, "2017-03-05 12:30:40");
         }},
        {"result with item lists of mixed elements",
         R"({"type":"resulte","winflagB":"1","zmoneyB":"50","isokB":"4",)"
         R"("propsB":[{"propid":"11","number":"2","effect":"x"},"junk",{"number":3}],)"
         R"("propsA":{"propid":"1"},"proplist":[{"propid":"30","number":"1"}]})",
         [](const MatchMessage& m) {
             EXPECT_EQ(m.sideB.winflag, "1");
             EXPECT_EQ(m.sideB.zmoney, "50");
             EXPECT_EQ(m.sideB.isok, "4");
             ASSERT_TRUE(m.sideB.props);
             // Three elements go in and two come out: "junk" is not an object and is dropped, so
             // the element after it moves from index 2 to index 1.
             ASSERT_EQ(m.sideB.props->size(), 2u);
             EXPECT_EQ((*m.sideB.props)[0].propid, "11");
             EXPECT_EQ((*m.sideB.props)[0].effect, "x");
             // {"number":3} is kept as an item although its only member has the wrong kind; just
             // that member is unset.
             EXPECT_FALSE((*m.sideB.props)[1].number);
             // propsA holds a single object instead of an array, so the list stays unset and is
             // not read as a list of one.
             EXPECT_FALSE(m.sideA.props);
             ASSERT_TRUE(m.proplist);
             EXPECT_EQ((*m.proplist)[0].number, "1");
         }},
        {"waymsg", R"({"type":"waymsg","expression":"15"})",
         [](const MatchMessage& m) { EXPECT_EQ(m.expression, "15"); }},
        {"fly-flower judgement and lines",
         R"({"type":"fly_judge","state":"ok","side":"B","line":"花落知多少","title":"春晓","author":"孟浩然",)"
         R"("turn":"4","lines":[{"side":"A","line":"感时花溅泪","title":"春望"},7,{"author":"杜甫"}]})",
         [](const MatchMessage& m) {
             EXPECT_EQ(m.state, "ok");
             // The top-level key side is stored as lineSide, because side is already the lookup by
             // letter.
             EXPECT_EQ(m.lineSide, "B");
             EXPECT_EQ(m.line, "花落知多少");
             EXPECT_EQ(m.title, "春晓");
             EXPECT_EQ(m.author, "孟浩然");
             EXPECT_EQ(m.turn, "4");
             ASSERT_TRUE(m.lines);
             ASSERT_EQ(m.lines->size(), 2u) << "the element that is not an object is left out";
             EXPECT_EQ((*m.lines)[0].side, "A");
             // In an element of lines an absent key gives empty text, unlike an item in props,
             // where it leaves the member unset.
             EXPECT_EQ((*m.lines)[0].author, "");
             EXPECT_EQ((*m.lines)[1].author, "杜甫");
         }},
        {"lines that are not a list", R"({"type":"endwifi_fly","lines":"x","left":"3"})",
         [](const MatchMessage& m) {
             EXPECT_FALSE(m.lines);
             EXPECT_EQ(m.left, "3");
         }},
        {"unknown type still reads", R"({"type":"whatever"})",
         [](const MatchMessage& m) { EXPECT_EQ(m.type, "whatever"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchMessage message;
        testing::internal::CaptureStderr();
        const bool ok = readBody(c.body, message);
        // Ends the capture before the ASSERT, which leaves the test when it fails. gtest aborts if
        // a new capture starts while another is still open.
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok);
        c.check(message);
    }
}

TEST(MatchMessageReader, PropToValueMapKeepsOnlyPresentMembers) {
    MatchProp prop;
    prop.propid = "11";
    prop.number = "2";
    const vd::ValueMap map = prop.toValueMap();
    // Two members were set, so there are two keys. An unset member gets no key at all, not one
    // with empty text.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("propid").asString(), "11");
    EXPECT_EQ(map.count("effect"), 0u);
}

// Does not check for parse errors, so callers must pass valid JSON. A rapidjson document can be
// moved but not copied, and it owns its values, so the result has to stay alive while they are
// read.
rapidjson::Document parse(const char* json) {
    rapidjson::Document d;
    d.Parse(json);
    return d;
}

TEST(SubjectRecord, ReadingRulesTable) {
    struct Case {
        const char* name;
        const char* json;
        std::vector<std::string> keys;  // keys of the stored map
    };
    // poetype decides what is kept beside the common keys: "1" drops both answer and img_name, "2"
    // keeps answer, "3" keeps img_name. In the row of wrong kinds, poetype is the number 2 and
    // sortid the text "1"; neither is converted, so only A is left.
    const std::vector<Case> cases = {
        {"text choice drops candidates and picture",
         R"({"poetype":"1","category":"2","answer_yes":"B","difficulty":"1","poetryid":"99",)"
         R"("title":"床前明月光的下一句","sortid":1,"A":"a","B":"b","C":"c","D":"d",)"
         R"("answer":"春眠不觉晓","img_name":"x.png"})",
         {"poetype", "category", "answer_yes", "difficulty", "poetryid", "title", "sortid", "A", "B",
          "C", "D"}},
        {"fill the blanks keeps the candidates",
         R"({"poetype":"2","title":"床,*,明,月,光","answer":"前后左右","A":"hint","img_name":"x.png"})",
         {"poetype", "title", "answer", "A"}},
        {"picture choice keeps the picture",
         R"({"poetype":"3","img_name":"p1.png","answer":"x","A":"1","B":"2","C":"3","D":"4"})",
         {"poetype", "img_name", "A", "B", "C", "D"}},
        {"wrong kinds are left out",
         R"({"poetype":2,"sortid":"1","title":["x"],"A":"ok"})", {"A"}},
        {"empty object", "{}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rapidjson::Document d = parse(c.json);
        SubjectRecord record;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(SubjectRecord::read(d, record));
        testing::internal::GetCapturedStderr();
        const vd::ValueMap map = record.toValueMap();
        std::vector<std::string> keys;
        for (const auto& entry : map) {
            keys.push_back(entry.first);
        }
        // Both key lists are sorted, so the order of the map does not matter. The comparison is
        // exact: an extra key fails a row just as a missing one does.
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> expected = c.keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected);
        // The stored map reads back as the same record (apart from the send time, never stored).
        SubjectRecord back = SubjectRecord::fromValueMap(map);
        back.poetrysTime = record.poetrysTime;
        EXPECT_EQ(back, record);
    }
}

TEST(SubjectRecord, SortidIsStoredAsAnInteger) {
    const rapidjson::Document d = parse(R"({"sortid":5,"poetrystime":"2017-03-05 12:30:40"})");
    SubjectRecord record;
    ASSERT_TRUE(SubjectRecord::read(d, record));
    const vd::ValueMap map = record.toValueMap();
    EXPECT_EQ(map.at("sortid").getType(), vd::Value::Type::Integer);
    EXPECT_EQ(map.at("sortid").asInt(), 5);
    // The time is present in the JSON above, so its absence here shows that toValueMap leaves it
    // out.
    EXPECT_EQ(map.count("poetrystime"), 0u);
}

TEST(SubjectRecord, NotAnObjectLeavesTheRecordAsItWas) {
    SubjectRecord record;
    record.title = "kept";
    // Each text is valid JSON with a top level that is no object. One record goes through all
    // four, so title has to survive every refusal.
    for (const char* json : {"[]", "\"q\"", "3", "null"}) {
        const rapidjson::Document d = parse(json);
        EXPECT_FALSE(SubjectRecord::read(d, record)) << json;
        EXPECT_EQ(record.title, "kept") << json;
    }
}

}  // namespace
