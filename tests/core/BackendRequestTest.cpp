/*
 * Covers the whole trip of a backend call: building the form body, posting it, sorting the reply
 * into a failure kind or a JSON object, and handing it to the callback. A recording transport
 * stands in for the network, so a sent request waits there until the test answers it. The answer
 * reaches the callback when dispatchResponses is called on the shared HttpClient. The virtual
 * clock fixes the token that ends each body.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/GameData.h"
#include "engine/network/HttpClient.h"
#include "engine/network/RecordingHttpTransport.h"
#include "net/BackendRequest.h"
#include "tests/core/CoreTestEnv.h"

class BackendRequestTest : public CoreTest {
protected:
    // The base goes first because it switches the clock to virtual time, which is then moved to a
    // known value. The transport has to be in place before the first send. The chosen clock value
    // lies below 2^31, so it appears in the token unchanged.
    void SetUp() override {
        CoreTest::SetUp();
        vd::HttpClient::destroyInstance();
        m_transport = std::make_shared<vd::RecordingHttpTransport>();
        vd::HttpClient::getInstance()->setTransport(m_transport);
        vd::Clock::instance().setWallMillis(1482735112);
    }
    // Tears down in reverse: the client with its transport goes before the base drops the
    // configuration and file singletons.
    void TearDown() override {
        vd::HttpClient::destroyInstance();
        CoreTest::TearDown();
    }
    std::shared_ptr<vd::RecordingHttpTransport> m_transport;
};

// The four are &, =, % and +. The percent sign must not be encoded again after the others:
// "100%+1" becomes "100%25%2B1", and a second pass would turn %2B into %252B. Spaces, ?, # and
// UTF-8 bytes go out as they are. The default token is written without an equals sign.
TEST_F(BackendRequestTest, BodyKeepsFieldOrderAndEncodesOnlyTheFourSeparators) {
    BackendRequest request("addpoetry", "SERVER_URL_SUB");
    request.add("title", "床前明月光&type=login")
        .add("A", "100%+1")
        .add("B", "a b/c?d#e")
        .add("userid", "u7");
    EXPECT_EQ(request.buildBody(),
              "type=addpoetry&title=床前明月光%26type%3Dlogin&A=100%25%2B1&B=a b/c?d#e&userid=u7"
              "&logTime1482735112");
    EXPECT_STREQ(request.getTag(), "POST TEST");
    EXPECT_EQ(request.getUrl(), "http://127.0.0.1:18080/sub");
}

TEST_F(BackendRequestTest, PurchaseBodyComesOutByteForByte) {
    GameData::getInstance()->setUserID("abc123");
    BackendRequest request("addProToUser", "SERVER_URL_BUY");
    // Numbers are written as plain decimal text, and the fields follow the order of the add calls,
    // so reordering these calls changes the expected body.
    request.add("userid", GameData::getInstance()->getUserID())
        .add("propid", "12")
        .add("number", 3)
        .add("moneytype", 2);
    EXPECT_EQ(request.buildBody(),
              "type=addProToUser&userid=abc123&propid=12&number=3&moneytype=2&logTime1482735112");
}

TEST_F(BackendRequestTest, TokenIsTheSignedLow32BitsOfTheClock) {
    // The value is 3 * 2^32 + 2^31 + 5. Its low 32 bits are 0x80000005, which read as a signed
    // number give -2^31 + 5 = -2147483643. One second later the clock is 1000 higher, hence
    // -2147482643.
    vd::Clock::instance().setWallMillis((int64_t{3} << 32) + 0x80000000LL + 5);
    EXPECT_EQ(BackendRequest("gettask", "SERVER_URL_TASK").add("userid", "u").buildBody(),
              "type=gettask&userid=u&logTime-2147483643");
    vd::Clock::instance().advance(1.0);
    EXPECT_EQ(BackendRequest("gettask", "SERVER_URL_TASK").buildBody(),
              "type=gettask&logTime-2147482643");
}

TEST_F(BackendRequestTest, ShareRewardWritesTheTokenWithEqualsAndItsOwnTag) {
    // The token kind changes two things at once: the equals sign after logTime and the tag of the
    // request.
    BackendRequest request("diamoney", "SERVER_URL_BUY", BackendRequest::Token::ShareReward);
    request.add("userid", "u1").add("money", 200);
    EXPECT_EQ(request.buildBody(), "type=diamoney&userid=u1&money=200&logTime=1482735112");
    EXPECT_STREQ(request.getTag(), "POSTADDMONEY");
}

TEST_F(BackendRequestTest, SendPostsTheEnvelopeThroughTheSharedClient) {
    auto owner = std::make_shared<int>(0);
    // The request object is a temporary that is gone at the end of this statement, so what the
    // transport recorded cannot depend on it.
    BackendRequest("getskill", "SERVER_URL_BUY")
        .add("userid", "u1")
        .send(owner, [](const BackendReply&) {});
    auto sent = m_transport->requests();
    // This has to stop the test on failure, since the lines below index the first element.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, vd::HttpRequest::Type::POST);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:18080/buy");
    EXPECT_EQ(sent[0].body, "type=getskill&userid=u1&logTime1482735112");
    EXPECT_EQ(sent[0].tag, "POST TEST");
}

TEST_F(BackendRequestTest, RepliesAreSortedIntoFailuresAndObjects) {
    struct Case {
        const char* name;
        std::optional<long> status;  // nullopt: transport failure
        std::string body;
        BackendFailure failure;
    };
    // The status is judged before the body: a 500 with a perfectly good object still counts as
    // Failed. An empty body under status 200 is BadJson, whereas valid JSON with an array or text
    // at its root is NotObject. The last row opens 200000 arrays, so a parser that recursed once
    // per level could exhaust the stack instead of reporting an error.
    const Case cases[] = {
        {"transport failure", std::nullopt, "", BackendFailure::Failed},
        {"error status with JSON", 500, R"({"state":"success"})", BackendFailure::Failed},
        {"not JSON", 200, "<html>oops</html>", BackendFailure::BadJson},
        {"empty body", 200, "", BackendFailure::BadJson},
        {"array root", 200, R"([{"state":"success"}])", BackendFailure::NotObject},
        {"string root", 200, R"("success")", BackendFailure::NotObject},
        {"object root", 200, R"({"state":"success","money":"30"})", BackendFailure::None},
        {"nested past any stack", 200, std::string(200000, '['), BackendFailure::BadJson},
    };
    auto owner = std::make_shared<int>(0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        int calls = 0;
        // No row expects NoResponse, so a callback that did not run cannot pass for a correct
        // result.
        BackendFailure seen = BackendFailure::NoResponse;
        std::string state;
        // The callback writes to locals of this pass by reference, which works because the reply
        // is dispatched before the pass ends.
        BackendRequest("getthispro", "SERVER_URL_BUY").send(owner, [&](const BackendReply& reply) {
            ++calls;
            seen = reply.failure;
            if (reply.ok() && reply.json.HasMember("state")) {
                state = reply.json["state"].GetString();
            }
        });
        // Each pass sends exactly one request, so request number i in the transport belongs to
        // case i. Another send inside the loop would break this pairing.
        if (c.status) {
            ASSERT_TRUE(m_transport->reply(i, *c.status, c.body)) << c.name;
        } else {
            ASSERT_TRUE(m_transport->fail(i, "connection refused")) << c.name;
        }
        vd::HttpClient::getInstance()->dispatchResponses();
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(seen, c.failure) << c.name;
        EXPECT_EQ(state, c.failure == BackendFailure::None ? "success" : "") << c.name;
    }
}

TEST_F(BackendRequestTest, MissingResponseFailsWithoutTouchingTimeOuts) {
    auto* client = vd::HttpClient::getInstance();
    client->setTimeoutForConnect(3);
    client->setTimeoutForRead(4);
    // A null response is reported as a failure of its own and leaves the client alone. The limits
    // 3 and 4 differ from each other and from the 10 used for real responses, so a write to either
    // one would show.
    BackendReply reply = BackendRequest::readReply(client, nullptr);
    EXPECT_EQ(reply.failure, BackendFailure::NoResponse);
    EXPECT_EQ(client->getTimeoutForConnect(), 3);
    EXPECT_EQ(client->getTimeoutForRead(), 4);
}

TEST_F(BackendRequestTest, AnyResponseSetsBothTimeOutsToTenSeconds) {
    auto* client = vd::HttpClient::getInstance();
    client->setTimeoutForConnect(3);
    client->setTimeoutForRead(4);
    BackendRequest("gettask", "SERVER_URL_TASK").sendDetached([](const BackendReply&) {});
    // A transport failure still arrives as a response, so it too moves both limits to 10. The
    // request is sent detached, with no owner whose lifetime could hold back the reply.
    m_transport->failNext("timed out");
    client->dispatchResponses();
    EXPECT_EQ(client->getTimeoutForConnect(), 10);
    EXPECT_EQ(client->getTimeoutForRead(), 10);
}

TEST_F(BackendRequestTest, ReplyForAGoneOwnerIsDropped) {
    auto owner = std::make_shared<int>(0);
    int calls = 0;
    BackendRequest("getrank", "SERVER_URL_BUY").send(owner, [&](const BackendReply&) { ++calls; });
    // This drops the test's reference between sending and answering. The reply can be discarded
    // only if the pending request does not keep the owner alive itself.
    owner.reset();
    m_transport->replyNext(200, R"({"state":"success"})");
    vd::HttpClient::getInstance()->dispatchResponses();
    EXPECT_EQ(calls, 0);

    // The same exchange with a living owner shows that the silence above came from the lost owner
    // and not from the reply.
    auto alive = std::make_shared<int>(0);
    BackendRequest("getrank", "SERVER_URL_BUY").send(alive, [&](const BackendReply&) { ++calls; });
    m_transport->replyNext(200, R"({"state":"success"})");
    vd::HttpClient::getInstance()->dispatchResponses();
    EXPECT_EQ(calls, 1);
}

// Two callbacks are passed: the first updates player data and must run even if the screen that
// asked has gone, the second belongs to that screen and depends on the owner. With a living owner
// the player update comes first, so the screen sees the new data.
TEST_F(BackendRequestTest, ThePlayerUpdateRunsWhetherOrNotTheOwnerLives) {
    struct Case {
        const char* name;
        bool ownerAlive;
        int screenCalls;
    };
    for (const Case& c : {Case{"owner alive", true, 1}, Case{"owner gone", false, 0}}) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_shared<int>(0);
        std::vector<std::string> order;
        BackendRequest("unlock", "SERVER_URL_SUB")
            .sendUpdatingPlayer(
                owner, [&](const BackendReply& reply) { order.push_back(reply.ok() ? "player" : "bad"); },
                [&](const BackendReply&) { order.push_back("screen"); });
        if (!c.ownerAlive) owner.reset();
        m_transport->replyNext(200, R"({"state":true})");
        vd::HttpClient::getInstance()->dispatchResponses();
        std::vector<std::string> expected = {"player"};
        if (c.screenCalls) expected.push_back("screen");
        EXPECT_EQ(order, expected);
    }
}
