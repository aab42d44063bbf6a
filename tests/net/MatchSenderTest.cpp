/*
 * Compares the messages the client builds with their expected text, byte for byte, then sends them
 * over a loopback connection and checks what a scripted peer deciphers. bodyCases() is the table
 * both tests share: one looks at the builders alone, the other sends the same bodies through
 * sendDataToServer. The fixed profiles supply the input, and the string constants below them hold
 * the matching pieces of expected text, so a value changed in one must be changed in the other.
 * The bodies are not strict JSON: they use single quotes, and the type key is bare in some and
 * quoted in others.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "engine/base/Director.h"
#include "net/MatchSender.h"
#include "net/SocketClient.h"
#include "tests/support/ScriptedMatchPeer.h"

namespace {

// props stays empty here, which is what gives 'props':[] in the rows without items.
MatchProfile sampleProfile() {
    MatchProfile p;
    p.oflag = "0";
    p.headimgurl = "http://img/1.png";
    p.skill = "1,2,3,4";
    p.nickname = "李白";
    p.userid = "u1";
    p.lv = "3";
    p.dan = "2";
    p.star = "1";
    p.money = "500";
    p.exp = "20";
    p.sex = "1";
    return p;
}

MatchProfile twoItems() {
    MatchProfile p = sampleProfile();
    // The braces fill WornItem in the order of the keys in kItems: dressupid, number, propid,
    // date, effect, proptype. The second item has an empty date, to show that it is sent as
    // 'date':'' and not left out.
    p.props = {{"d1", "2", "11", "2017-01-01", "e1", "1"}, {"d2", "1", "12", "", "e2", "2"}};
    return p;
}

// The list as a join body carries it. The brackets are added in the table, so an empty list can
// share the same head and tail.
const char* const kItems =
    "{'dressupid':'d1','number':'2','propid':'11','date':'2017-01-01','effect':'e1','proptype':'1'},"
    "{'dressupid':'d2','number':'1','propid':'12','date':'','effect':'e2','proptype':'2'}";
// The same items as endwifi sends them: without effect.
const char* const kItemsNoEffect =
    "{'dressupid':'d1','number':'2','propid':'11','date':'2017-01-01','proptype':'1'},"
    "{'dressupid':'d2','number':'1','propid':'12','date':'','proptype':'2'}";
// Everything after the closing bracket of the list in a join body. It starts with the comma, so it
// fits behind both an empty and a filled list.
const char* const kTail =
    ",'skill':'1,2,3,4','nickname':'李白','userid':'u1','lv':'3','dan':'2','star':'1',"
    "'money':'500','exp':'20','sex':'1'}";
// No userid here, because endwifi puts it near the front, right after type.
const char* const kEndwifiTail =
    ",'skill':'1,2,3,4','nickname':'李白','lv':'3','dan':'2','star':'1','money':'500','exp':'20',"
    "'sex':'1'}";

struct BodyCase {
    const char* name;
    std::string body;
    std::string expected;
};

// The number passed to joinRequest and exitroomRequest picks the message: 1 gives the plain type,
// 2 the one that ends in _fly.
std::vector<BodyCase> bodyCases() {
    // The values are, in order, otherans, a flag sent as isok or iser, subjectcount, time and
    // thisanswer. This one gives 'otherans':'B','answerY':'isok','subjectcount':'3','time':'4520'.
    AnswerRequest choice{"B", true, 3, 4520, "举头望明月"};
    AnswerRequest word{"明月", false, 5, 0, "明月"};
    AnswerRequest quoted{"A", false, 1, 1, "it's \\ here"};
    MatchProfile odd = sampleProfile();
    // The name is O'Neil\* and goes out as O\'Neil\\*: the star needs no escape.
    odd.nickname = "O'Neil\\*";
    // The expected texts keep the bare type key of joins, answers and fly lines and the quoted one
    // of endwifi, exit and resultend, so making the builders uniform would fail these rows.
    // Numbers are sent as quoted text, 0 included.
    return {
        {"join_request without items", MatchSender::joinRequest(1, sampleProfile()),
         std::string("{type:'join_request','oflag':'0','headimgurl':'http://img/1.png','props':[]") +
             kTail},
        {"join_request with two items", MatchSender::joinRequest(1, twoItems()),
         std::string("{type:'join_request','oflag':'0','headimgurl':'http://img/1.png','props':[") +
             kItems + "]" + kTail},
        {"join_request_fly", MatchSender::joinRequest(2, sampleProfile()),
         std::string("{type:'join_request_fly','oflag':'0','headimgurl':'http://img/1.png','props':[]") +
             kTail},
        {"endwifi without items", MatchSender::endwifi(sampleProfile()),
         std::string("{'type':'endwifi','userid':'u1','headimgurl':'http://img/1.png','props':[]") +
             kEndwifiTail},
        {"endwifi with two items", MatchSender::endwifi(twoItems()),
         std::string("{'type':'endwifi','userid':'u1','headimgurl':'http://img/1.png','props':[") +
             kItemsNoEffect + "]" + kEndwifiTail},
        {"exitroom_request", MatchSender::exitroomRequest(1), "{'type':'exitroom_request'}"},
        {"exitroom_request_fly", MatchSender::exitroomRequest(2), "{'type':'exitroom_request_fly'}"},
        {"exit", MatchSender::exit(), "{'type':'exit'}"},
        {"nextpoetrys 0", MatchSender::nextpoetrys(0), "{type:'nextpoetrys','subjectcount':'0'}"},
        {"nextpoetrys 10", MatchSender::nextpoetrys(10), "{type:'nextpoetrys','subjectcount':'10'}"},
        {"answer_request choice", MatchSender::answerRequest(choice),
         "{type:'answer_request','otherans':'B','answerY':'isok','subjectcount':'3','time':'4520',"
         "'thisanswer':'举头望明月'}"},
        {"answer_request word", MatchSender::answerRequest(word),
         "{type:'answer_request','otherans':'明月','answerY':'iser','subjectcount':'5','time':'0',"
         "'thisanswer':'明月'}"},
        {"answer text with quote and backslash", MatchSender::answerRequest(quoted),
         "{type:'answer_request','otherans':'A','answerY':'iser','subjectcount':'1','time':'1',"
         "'thisanswer':'it\\'s \\\\ here'}"},
        {"nickname with quote, backslash and star", MatchSender::joinRequest(1, odd),
         std::string("{type:'join_request','oflag':'0','headimgurl':'http://img/1.png','props':[]") +
             ",'skill':'1,2,3,4','nickname':'O\\'Neil\\\\*','userid':'u1','lv':'3','dan':'2',"
             "'star':'1','money':'500','exp':'20','sex':'1'}"},
        {"waymsg", MatchSender::waymsg(15), "{type:'waymsg','expression':'15'}"},
        {"resultend", MatchSender::resultend("u1"), "{'type':'resultend','userid':'u1'}"},
        {"flyline", MatchSender::flyLine(3, "花落知多少。"), "{type:'flyline','line':'花落知多少。','turn':'3'}"},
        {"flyline with quote and backslash", MatchSender::flyLine(1, "it's\\"),
         "{type:'flyline','line':'it\\'s\\\\','turn':'1'}"},
    };
}

TEST(MatchSender, BodiesByteForByte) {
    for (const BodyCase& c : bodyCases()) {
        EXPECT_EQ(c.body, c.expected) << c.name;
    }
}

// typeOf works on the finished text. A body without a type key, or with a value that has no
// closing quote, gives empty text, not a partial name.
TEST(MatchSender, TypeOfReadsQuotedAndBareKeys) {
    const struct {
        std::string body;
        const char* type;
    } cases[] = {
        {MatchSender::joinRequest(1, sampleProfile()), "join_request"},
        {MatchSender::nextpoetrys(3), "nextpoetrys"},
        {MatchSender::answerRequest(AnswerRequest{"B", true, 3, 4520, "x"}), "answer_request"},
        {MatchSender::waymsg(15), "waymsg"},
        {MatchSender::exit(), "exit"},
        {MatchSender::resultend("u1"), "resultend"},
        {"{'userid':'u1'}", ""},
        {"{type:'cut", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchSender::typeOf(c.body), c.type) << c.body;
}

TEST(MatchSender, ProfileComesFromGameData) {
    // GameData is shared by the whole process. The reset here keeps out values of earlier tests,
    // and the one at the end keeps these from reaching later ones.
    GameData::resetForTests();
    GameData* data = GameData::getInstance();
    data->setUserHeadSelfImgUrl("http://img/1.png");
    data->setSkill("1,2,3,4");
    data->setUserName("李白");
    data->setUserID("u1");
    data->setUserLV("3");
    data->setUserDan("2");
    data->setUserStar("1");
    data->setUserMoney("500");
    data->setUserExp("20");
    data->setUserSex("1");
    // Stores the items of twoItems() as value maps under the same key names, so fromGameData has
    // to turn each map back into an equal WornItem.
    vd::ValueVector dress;
    for (const WornItem& item : twoItems().props) {
        dress.emplace_back(vd::ValueMap{{"dressupid", vd::Value(item.dressupid)},
                                        {"number", vd::Value(item.number)},
                                        {"propid", vd::Value(item.propid)},
                                        {"date", vd::Value(item.date)},
                                        {"effect", vd::Value(item.effect)},
                                        {"proptype", vd::Value(item.proptype)}});
    }
    data->setDressSelf(dress);
    const MatchProfile profile = MatchProfile::fromGameData(*data);
    // oflag is not set on GameData above; it is looked up by key, so the expected value is looked
    // up the same way and not written out.
    EXPECT_EQ(profile.oflag, StringFormat::getJsonString("TestOnLineFlag"));
    // Comparing two built bodies covers every field a join carries, items and their order
    // included. The lambda changes only oflag in the fixed profile.
    EXPECT_EQ(MatchSender::joinRequest(1, profile), MatchSender::joinRequest(1, [] {
                  MatchProfile p = twoItems();
                  p.oflag = StringFormat::getJsonString("TestOnLineFlag");
                  return p;
              }()));
    GameData::resetForTests();
}

// What the match server receives: the peer deciphers the stream and reads each body back.
TEST(MatchSender, PeerDecodesEverySentBody) {
    ScriptedMatchPeer peer;
    ASSERT_TRUE(peer.listening());
    // sendDataToServer is given no client, so the one connected here has to be the one it sends
    // through.
    SocketClient* client = SocketClient::construct();
    client->setExitFlag(false);
    // TCP completes the connection from the queue of the listening socket, so connecting can
    // succeed before accept is called, and one thread can do both in this order.
    ASSERT_TRUE(client->connectServer("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.accept());

    const std::vector<BodyCase> cases = bodyCases();
    // Everything is sent before anything is read, so the bodies lie back to back in the stream and
    // the peer must find each boundary and keep the order.
    for (const BodyCase& c : cases) {
        MatchSender::sendDataToServer(c.body);
    }
    for (const BodyCase& c : cases) {
        EXPECT_EQ(peer.nextMessage(), c.expected) << c.name;
    }
    EXPECT_EQ(peer.streamError(), "");

    // From here on nothing is sent: parseBody reads the builders' output directly, to show that
    // the members can be found by name and not only compared as text.
    const auto join = ScriptedMatchPeer::parseBody(MatchSender::joinRequest(1, twoItems()));
    ASSERT_TRUE(join);
    // keys holds the names in the order of the body, so front() is the first one written.
    EXPECT_EQ(join->keys.front(), "type");
    EXPECT_EQ(join->values.at("type"), "join_request");
    EXPECT_EQ(join->values.at("nickname"), "李白");
    ASSERT_EQ(join->props.size(), 2u);
    EXPECT_EQ(join->props[1].at("propid"), "12");
    const auto endwifi = ScriptedMatchPeer::parseBody(MatchSender::endwifi(sampleProfile()));
    ASSERT_TRUE(endwifi);
    EXPECT_EQ(endwifi->keys[1], "userid");
    EXPECT_TRUE(endwifi->props.empty());
    // The profile does have an oflag, but an endwifi body does not carry it.
    EXPECT_EQ(endwifi->values.count("oflag"), 0u);
    MatchProfile odd = sampleProfile();
    odd.nickname = "O'Neil\\*";
    // Parsing takes the escapes out again, so the name comes back as it was before joinRequest.
    EXPECT_EQ(ScriptedMatchPeer::parseBody(MatchSender::joinRequest(1, odd))->values.at("nickname"),
              "O'Neil\\*");

    // The peer sees the close, but the receive thread may end a little later, so the loop polls
    // for up to three seconds. A thread left running would disturb other tests that count active
    // receivers.
    client->clear();
    EXPECT_TRUE(peer.waitForClientClose());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (SocketClient::activeReceivers() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(SocketClient::activeReceivers(), 0);
}

}  // namespace
