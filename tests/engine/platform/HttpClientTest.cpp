/*
 * Exercises the HTTP client end to end, with real transfers to a server living inside the test
 * process. Tests queue requests through the fixture's send(), whose callback copies the reply into
 * a list, and then call dispatchResponses() on the test thread until enough replies are there. The
 * server keeps its own record of most requests, so a test can compare what went out with what came
 * back. The client is a singleton that is destroyed around each test, and it must be gone before
 * the fixture is, because the callbacks write into the fixture.
 */
#include "engine/network/HttpClient.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "tests/engine/platform/LoopbackHttpServer.h"

using vd::HttpClient;
using vd::HttpRequest;
using vd::HttpResponse;

namespace {

// What one callback saw, copied out so that tests can check it after the response object is gone.
// The thread is the one the callback ran on, and the request is kept as a pointer so that its
// identity can be compared.
struct Delivered {
    std::string tag;
    bool succeeded;
    long code;
    std::string body;
    std::string error;
    std::thread::id thread;
    std::shared_ptr<HttpRequest> request;
};

// Real transfers through libcurl against a server on loopback.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClient::destroyInstance();
        // A fatal failure here makes gtest skip the test body, so no test runs against a server
        // that did not start.
        ASSERT_TRUE(server.running());
        client = HttpClient::getInstance();
    }
    // Runs before the fixture's members are destroyed, so the client goes away while the server
    // and the list its callbacks write to still exist.
    void TearDown() override { HttpClient::destroyInstance(); }

    std::shared_ptr<HttpRequest> send(HttpRequest::Type type, const std::string& url, const std::string& tag,
                                      const std::string& body = "") {
        auto request = std::make_shared<HttpRequest>();
        request->setUrl(url);
        request->setRequestType(type);
        request->setTag(tag);
        // An empty body leaves the request data unset instead of setting zero bytes.
        if (!body.empty()) request->setRequestData(body.data(), body.size());
        // The closure holds a plain pointer to the fixture, and compares against the client member
        // at delivery time, so that member must name the current instance whenever replies are
        // dispatched.
        request->setResponseCallback([this](HttpClient* c, std::shared_ptr<HttpResponse> r) {
            EXPECT_EQ(c, client);
            delivered.push_back({r->getHttpRequest()->getTag(), r->isSucceed(), r->getResponseCode(),
                                 r->getResponseDataString(), r->getErrorBuffer(), std::this_thread::get_id(),
                                 r->getHttpRequest()});
        });
        client->send(request);
        return request;
    }

    // Runs frames until `count` replies have been delivered (5 s at most).
    bool pumpUntilDelivered(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Callbacks run inside dispatchResponses(), so the list grows on this thread and needs no
        // lock. One call may deliver more than was asked for. A false result means the deadline
        // passed, so callers assert on it before they index the list.
        while (delivered.size() < count && std::chrono::steady_clock::now() < deadline) {
            client->dispatchResponses();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return delivered.size() >= count;
    }

    LoopbackHttpServer server;
    HttpClient* client = nullptr;
    std::vector<Delivered> delivered;
};

TEST_F(HttpClientTest, PostSendsBodyBytesExactlyAndNoExtraHeaders) {
    // Several kilobytes, with every byte value that matters to the envelope.
    std::string body = "type=login&nick=\xe6\x9d\x8e%26a=b+c&logTime-1482735112";
    // The explicit length is needed because the literal begins with a zero byte; without it the
    // string would be built empty.
    body += std::string("\0\xff\r\n", 4);
    while (body.size() < 3000) body += "0123456789&=+%";
    // The body is 3004 bytes by now: 46 of form text, 4 raw bytes and 211 copies of the 14-byte
    // filler, which stops at the first size of 3000 or more.
    const auto request = send(HttpRequest::Type::POST, server.url("/echo"), "POST TEST", body);
    // The sender may reuse its object at once; what was sent is what it held at send().
    request->setRequestData("changed", 7);

    ASSERT_TRUE(pumpUntilDelivered(1));
    const Delivered& d = delivered[0];
    EXPECT_TRUE(d.succeeded) << d.error;
    EXPECT_EQ(d.code, 200);
    EXPECT_EQ(d.body, body);
    EXPECT_EQ(d.tag, "POST TEST");
    // Compares pointers: the response must lead back to the very object that was sent, even though
    // its data has changed since.
    EXPECT_EQ(d.request, request);

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, body);
    // The last four names are added by httplib on the server side and never travel over the wire.
    // Anything else outside the set, such as the Expect header libcurl can add to larger posts,
    // fails the test.
    const std::set<std::string> allowed = {"Host",        "Accept",      "Content-Length", "Content-Type",
                                           "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",     "LOCAL_PORT"};
    for (const std::string& name : seen[0].headerNames) EXPECT_TRUE(allowed.count(name)) << "extra header " << name;
}

TEST_F(HttpClientTest, GetReturnsBinaryBody) {
    send(HttpRequest::Type::GET, server.url("/img"), "TAGHEADIMG");
    ASSERT_TRUE(pumpUntilDelivered(1));
    EXPECT_TRUE(delivered[0].succeeded);
    // The image holds zero bytes, so this also fails if the reply is cut at the first one.
    EXPECT_EQ(delivered[0].body, LoopbackHttpServer::imageBytes());
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].body, "");
}

// The server answers with 17 MiB, so the client's limit has to lie below that for this test to
// pass.
TEST_F(HttpClientTest, OversizedReplyFailsInsteadOfFillingMemory) {
    send(HttpRequest::Type::GET, server.url("/huge"), "TAGHEADIMG");
    ASSERT_TRUE(pumpUntilDelivered(1));
    EXPECT_FALSE(delivered[0].succeeded);
    EXPECT_EQ(delivered[0].error, "reply too large");
}

// Six requests are queued back to back and reply i is matched with case i, so a reply overtaking
// another fails on its tag. The unknown path has no handler and gets its 404 from the server
// library itself. A 302 counts as a failure like the 4xx and 5xx codes.
TEST_F(HttpClientTest, StatusDecidesSuccessAndRepliesKeepSendOrder) {
    struct Case {
        const char* path;
        bool succeeded;
        long code;
        const char* error;
    };
    const Case cases[] = {
        {"/status/200", true, 200, ""},         {"/status/201", true, 201, ""},
        {"/status/404", false, 404, "HTTP 404"}, {"/no/such/path", false, 404, "HTTP 404"},
        {"/status/500", false, 500, "HTTP 500"}, {"/status/302", false, 302, "HTTP 302"},
    };
    for (const Case& c : cases) send(HttpRequest::Type::GET, server.url(c.path), c.path);
    ASSERT_TRUE(pumpUntilDelivered(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(delivered[i].tag, cases[i].path);
        EXPECT_EQ(delivered[i].succeeded, cases[i].succeeded);
        EXPECT_EQ(delivered[i].code, cases[i].code);
        EXPECT_EQ(delivered[i].error, cases[i].error);
    }
}

TEST_F(HttpClientTest, TransportErrorsFailWithText) {
    // A port that was free a moment ago: nothing listens there.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, which asks the kernel to pick a free one;
    // getsockname() then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(sock);
    // The port is stored in network byte order and has to be converted before it is printed.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/login";

    send(HttpRequest::Type::POST, refused, "refused", "type=login");
    // Addresses from outside must not reach local files or other protocols.
    send(HttpRequest::Type::GET, "file:///etc/hostname", "file");
    send(HttpRequest::Type::GET, "", "empty");
    ASSERT_TRUE(pumpUntilDelivered(3));
    for (const Delivered& d : delivered) {
        SCOPED_TRACE(d.tag);
        EXPECT_FALSE(d.succeeded);
        // No HTTP status was ever received, so the code stays 0 and the error text is the sole
        // explanation.
        EXPECT_EQ(d.code, 0);
        EXPECT_FALSE(d.error.empty());
        EXPECT_EQ(d.body, "");
    }
    // Leaving out the first letter accepts both "Connect" and "connect" in the library's message.
    // Index 0 is the refused request because replies keep the send order.
    EXPECT_THAT(delivered[0].error, ::testing::HasSubstr("onnect"));
}

TEST_F(HttpClientTest, ReadTimeOutDropsAStalledServer) {
    // The three limits must stay in this order: the client gives up after 1 s, the pump after 5 s
    // and the server's hold after 8 s.
    client->setTimeoutForRead(1);
    send(HttpRequest::Type::GET, server.url("/stall"), "stall");
    ASSERT_TRUE(pumpUntilDelivered(1));
    EXPECT_FALSE(delivered[0].succeeded);
    EXPECT_FALSE(delivered[0].error.empty());
    // The failure came from the time-out, not from the server giving up.
    EXPECT_EQ(server.stallsFinished(), 0);
}

TEST_F(HttpClientTest, RepliesWaitForDispatchOnTheMainThread) {
    for (const char* body : {"one", "two", "three"}) send(HttpRequest::Type::POST, server.url("/echo"), body, body);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls the counter without dispatching, so the replies pile up and the empty list below
    // proves that finished transfers alone run no callbacks.
    while (client->readyResponseCount() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(client->readyResponseCount(), 3u);
    EXPECT_EQ(client->pendingRequestCount(), 0u);
    EXPECT_TRUE(delivered.empty());

    // A single call has to hand over all three waiting replies, in the order they were sent.
    client->dispatchResponses();
    ASSERT_EQ(delivered.size(), 3u);
    const char* order[] = {"one", "two", "three"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(delivered[i].body, order[i]);
        EXPECT_EQ(delivered[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(client->readyResponseCount(), 0u);
}

TEST_F(HttpClientTest, DestroyWithTransferInFlightReturnsWithoutCallbacks) {
    // Longer than the server's 8 s hold, so a time-out cannot be what ends the transfer.
    client->setTimeoutForRead(30);
    send(HttpRequest::Type::GET, server.url("/stall"), "stall");
    send(HttpRequest::Type::POST, server.url("/echo"), "queued", "x");
    // Without this wait the client might be destroyed before the first request had reached the
    // server, and nothing would be in flight.
    ASSERT_TRUE(server.waitForStalls(1));

    HttpClient::destroyInstance();
    // Returned while the server still holds the reply: the transfer was cancelled.
    EXPECT_EQ(server.stallsFinished(), 0);

    // The old pointer is dead after destroyInstance(). Dispatching on the new instance would
    // reveal a reply that had leaked over from the old one.
    client = HttpClient::getInstance();
    client->dispatchResponses();
    EXPECT_TRUE(delivered.empty());
    const auto seen = server.seen();
    // The second request was still waiting behind the stalled one and must never have reached the
    // server.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/stall");
}

}  // namespace
