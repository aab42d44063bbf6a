/*
 * Measures a small POST to an echo server in the same process, first through the curl transport
 * alone and then through HttpClient, so the gap between the results shows what the client's
 * hand-over between threads costs. The server starts when makeRequest first asks for its URL,
 * before either timed loop, and stops at program exit.
 */
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "engine/network/CurlHttpTransport.h"
#include "engine/network/HttpClient.h"

namespace {

// An echo server on loopback for the life of the program.
class EchoServer {
public:
    EchoServer() {
        // Without it the reply headers and body wait on each other (Nagle against delayed ACK).
        m_server.set_tcp_nodelay(true);
        m_server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "text/plain");
        });
        // Binding comes before the thread starts, so the port is known by the time url() is
        // called.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits for the serving loop to start, but for five seconds at most.
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~EchoServer() {
        // Stopping first makes listen_after_bind return; without that the join would wait forever.
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/echo"; }

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
};

EchoServer& server() {
    // Constructed on first use and shared by both benchmarks.
    static EchoServer s_server;
    return s_server;
}

std::shared_ptr<vd::HttpRequest> makeRequest() {
    auto request = std::make_shared<vd::HttpRequest>();
    request->setUrl(server().url());
    request->setRequestType(vd::HttpRequest::Type::POST);
    const std::string body = "type=gettask&userid=u1&logTime1482735112";
    request->setRequestData(body.data(), body.size());
    return request;
}

// The transport alone: one blocking POST per iteration over a kept-alive connection.
void BM_CurlTransportRoundTrip(benchmark::State& state) {
    vd::CurlHttpTransport transport;
    const auto request = makeRequest();
    for (auto _ : state) {
        vd::HttpResult result = transport.perform(*request, 10, 10);
        if (!result.succeeded) state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result.body.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurlTransportRoundTrip)->UseRealTime();

// Through the client: send, worker transfer, delivery by dispatchResponses.
void BM_HttpClientRoundTrip(benchmark::State& state) {
    vd::HttpClient* client = vd::HttpClient::getInstance();
    // A plain bool is enough, because dispatchResponses runs the callback on this same thread.
    bool done = false;
    auto request = makeRequest();
    request->setResponseCallback([&done](vd::HttpClient*, std::shared_ptr<vd::HttpResponse>) { done = true; });
    for (auto _ : state) {
        // Cleared before each send, or the wait below would end at once on the previous reply.
        done = false;
        client->send(request);
        while (!done) {
            client->dispatchResponses();
            // Yields rather than sleeps, since a sleep would add its own length to the measured
            // time.
            if (!done) std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Destroyed while done is still in scope, as the request's callback refers to it; the next run
    // gets a new client from getInstance.
    vd::HttpClient::destroyInstance();
}
BENCHMARK(BM_HttpClientRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
