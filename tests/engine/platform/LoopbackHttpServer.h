/*
 * Serves canned HTTP replies from inside the test process and records the requests it gets. The
 * constructor registers the handlers, binds a port and starts the listening thread, then waits
 * until the server accepts connections; a test checks running() before it uses url(). Handlers run
 * on httplib's threads while the test reads the records and stall counters, so one mutex guards
 * all of that state. The destructor lets stalled handlers go before it stops the server and joins
 * the thread.
 */
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP server on 127.0.0.1 with a free port, run on its own threads:
//   POST /echo         answers with the body it got
//   GET  /img          a fixed binary body
//   GET  /status/<n>   answers with status n
//   GET  /stall        holds the reply until release() (or 8 s at most)
class LoopbackHttpServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        std::string body;
        std::vector<std::string> headerNames;
    };

    // The explicit length of 11 keeps the two zero bytes and what follows them.
    static std::string imageBytes() { return std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11); }

    LoopbackHttpServer() {
        // An idle connection occupies a worker thread until it expires, so a short limit frees the
        // worker sooner.
        m_server.set_keep_alive_timeout(1);
        m_server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            note(req);
            res.set_content(req.body, "application/octet-stream");
        });
        // Sends 17 * 2^20 = 17825792 bytes. Unlike the other handlers it does not record the
        // request, so seen() will not list it.
        m_server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(17u << 20, 'x'), "application/octet-stream");
        });
        m_server.Get("/img", [this](const httplib::Request& req, httplib::Response& res) {
            note(req);
            res.set_content(imageBytes(), "image/png");
        });
        m_server.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            note(req);
            // The pattern captures the digits, so "/status/404" answers with 404. No Location
            // header is set, even for a 3xx code.
            res.status = std::stoi(req.matches[1].str());
            res.set_content("status body", "text/plain");
        });
        m_server.Get("/stall", [this](const httplib::Request& req, httplib::Response& res) {
            // Must come before the lock below, because note() takes the same non-recursive mutex.
            note(req);
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_stallsEntered;
            m_changed.notify_all();
            // The wait gives up the mutex while it sleeps, so other handlers and the test's
            // getters are not blocked by a stalled request.
            m_changed.wait_for(lock, std::chrono::seconds(8), [this] { return m_released; });
            ++m_stallsFinished;
            res.set_content("late", "text/plain");
        });
        // Binding before the thread starts means the port is known by the time url() can be
        // called.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    ~LoopbackHttpServer() {
        // Without this a stalled handler could hold up the shutdown until its 8 s are over.
        release();
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    bool running() const { return m_port > 0 && m_server.is_running(); }

    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is never reset, so stalls that arrive later return at once.
        m_released = true;
        m_changed.notify_all();
    }

    // Waits (bounded) until `count` stalled requests have arrived.
    bool waitForStalls(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts arrivals since construction, including stalls that have already ended. Returns
        // false if 5 s pass first.
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_stallsEntered >= count; });
    }
    int stallsFinished() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stallsFinished;
    }
    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    void note(const httplib::Request& req) {
        // The record is built before the lock is taken, which keeps the locked part down to the
        // append.
        Seen s{req.method, req.path, req.body, {}};
        for (const auto& header : req.headers) s.headerNames.push_back(header.first);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(std::move(s));
    }

    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    // Signals both a stall's arrival and its release, so waiters of either kind are woken with
    // notify_all() and test their own condition.
    std::condition_variable m_changed;
    bool m_released = false;
    int m_stallsEntered = 0;
    int m_stallsFinished = 0;
    std::vector<Seen> m_seen;
};
