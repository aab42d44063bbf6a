/*
 * Checks how the HTTP client works with a transport that records requests and answers them when
 * told to. A test sends through the client, inspects or answers the request on the transport, and
 * then calls dispatchResponses() to make the callbacks run. Replies are flattened into text lines,
 * so one comparison covers the body, outcome, code, data and error. The transport has to be
 * installed before the first send, and the fixture shares its ownership so that it can outlive the
 * client.
 */
#include "engine/network/RecordingHttpTransport.h"

#include <gtest/gtest.h>

#include "engine/network/HttpClient.h"

using vd::HttpClient;
using vd::HttpRequest;
using vd::HttpResponse;
using vd::RecordingHttpTransport;

namespace {

// The client with the test transport: no thread, no network, replies on cue.
class RecordingHttpTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClient::destroyInstance();
        client = HttpClient::getInstance();
        // A new instance does not come with this transport, so it is installed each time, before
        // anything is sent.
        client->setTransport(transport);
    }
    void TearDown() override { HttpClient::destroyInstance(); }

    std::shared_ptr<HttpRequest> post(const std::string& url, const std::string& body, const std::string& tag) {
        auto request = std::make_shared<HttpRequest>();
        request->setUrl(url);
        request->setRequestType(HttpRequest::Type::POST);
        request->setRequestData(body.data(), body.size());
        request->setTag(tag);
        request->setResponseCallback([this](HttpClient*, std::shared_ptr<HttpResponse> r) {
            // The line reads request body, ok or fail, code, reply data, error. A 500 answered
            // with "oops" to body "b" gives "b|fail|500|oops|HTTP 500".
            got.push_back(r->getHttpRequest()->getRequestDataString() + "|" + (r->isSucceed() ? "ok" : "fail") + "|" +
                          std::to_string(r->getResponseCode()) + "|" + r->getResponseDataString() + "|" +
                          r->getErrorBuffer());
        });
        client->send(request);
        return request;
    }

    std::shared_ptr<RecordingHttpTransport> transport = std::make_shared<RecordingHttpTransport>();
    HttpClient* client = nullptr;
    std::vector<std::string> got;
};

TEST_F(RecordingHttpTransportTest, RecordsRequestsWithTheTimeOutsOfTheirSendTime) {
    client->setTimeoutForConnect(5);
    client->setTimeoutForRead(6);
    post("http://127.0.0.1:18080/login", "type=login&openid=x&logTime42", "POST TEST");
    // Changed after the first send on purpose: the first record must still show 5 and 6, and the
    // second must show 10 and 10.
    client->setTimeoutForConnect(10);
    client->setTimeoutForRead(10);
    // No type, body or callback is set, so this also pins down that a plain request is a GET with
    // an empty body.
    auto get = std::make_shared<HttpRequest>();
    get->setUrl("http://img.example/head/96");
    get->setTag("TAGHEADIMG");
    client->send(get);

    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "http://127.0.0.1:18080/login");
    EXPECT_EQ(requests[0].type, HttpRequest::Type::POST);
    EXPECT_EQ(requests[0].body, "type=login&openid=x&logTime42");
    EXPECT_EQ(requests[0].tag, "POST TEST");
    EXPECT_EQ(requests[0].connectTimeout, 5);
    EXPECT_EQ(requests[0].readTimeout, 6);
    EXPECT_EQ(requests[1].type, HttpRequest::Type::GET);
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].connectTimeout, 10);
    EXPECT_EQ(requests[1].readTimeout, 10);
    EXPECT_EQ(transport->pendingCount(), 2u);
}

TEST_F(RecordingHttpTransportTest, AnswersArriveAtTheNextDispatchInAnswerOrder) {
    post("u", "a", "t");
    post("u", "b", "t");
    post("u", "c", "t");
    // Indexes follow the send order, so 2 is "c" and 0 is "a". Answering them backwards shows that
    // delivery follows the order of the answers.
    ASSERT_TRUE(transport->reply(2, 200, "{\"state\":\"success\"}"));
    ASSERT_TRUE(transport->fail(0, "timed out"));
    EXPECT_TRUE(got.empty());

    client->dispatchResponses();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "c|ok|200|{\"state\":\"success\"}|");
    EXPECT_EQ(got[1], "a|fail|0||timed out");

    // The oldest unanswered is b; an error status fails with its code.
    ASSERT_TRUE(transport->replyNext(500, "oops"));
    client->dispatchResponses();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], "b|fail|500|oops|HTTP 500");
    EXPECT_EQ(transport->pendingCount(), 0u);

    // Each request is answered once; nonexistent ones cannot be.
    EXPECT_FALSE(transport->reply(1, 200, "again"));
    EXPECT_FALSE(transport->reply(7, 200, ""));
    EXPECT_FALSE(transport->replyNext(200, ""));
    EXPECT_FALSE(transport->failNext("x"));
    client->dispatchResponses();
    EXPECT_EQ(got.size(), 3u);
}

TEST_F(RecordingHttpTransportTest, RequestSentFromACallbackWaitsForItsOwnAnswer) {
    auto first = std::make_shared<HttpRequest>();
    // A plain pointer avoids a cycle: a shared pointer in the closure would make the request own
    // itself through its callback.
    HttpRequest* raw = first.get();
    first->setResponseCallback([this, raw](HttpClient*, std::shared_ptr<HttpResponse>) {
        // Dropping its own callback while it runs must not pull the closure away under it.
        raw->setResponseCallback(nullptr);
        // Still uses the captured fixture after the callback has been cleared, so the client must
        // keep the running closure alive until it returns.
        got.push_back("first");
        post("u", "second", "t");
        // The new request is answered while the first dispatch is still running, yet its callback
        // must wait for the next dispatch. Delivering it at once would put two entries in the list
        // below.
        transport->replyNext(200, "at once");
    });
    client->send(first);
    transport->replyNext(200, "");
    client->dispatchResponses();
    EXPECT_EQ(got, std::vector<std::string>{"first"});
    client->dispatchResponses();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "second|ok|200|at once|");
}

TEST_F(RecordingHttpTransportTest, AnswerAfterTheClientIsGoneIsDropped) {
    post("u", "late", "t");
    HttpClient::destroyInstance();
    // The transport still holds the request, so answering succeeds even though the client that
    // sent it is gone.
    EXPECT_TRUE(transport->replyNext(200, "x"));
    client = HttpClient::getInstance();
    // The new instance must not pick up the reply meant for its predecessor.
    client->dispatchResponses();
    EXPECT_TRUE(got.empty());
}

}  // namespace
