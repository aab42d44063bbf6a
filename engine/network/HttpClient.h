#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "engine/network/HttpTransport.h"

namespace vd {

/// The shared HTTP client. Transfers run on one worker thread (started by the first
/// send), one at a time in send order; finished replies wait in a queue until
/// dispatchResponses() hands them to their callbacks on the main thread. The worker
/// touches only the request queue and the transport.
class HttpClient {
public:
    /// Main thread only.
    static HttpClient* getInstance();
    /// Stops the worker: the transfer under way is cancelled, queued requests and
    /// undelivered replies are dropped without callbacks. Returns once the worker has
    /// ended. Must not be called from a reply callback.
    static void destroyInstance();

    /// Queues the request with the current time-outs. Main thread.
    void send(std::shared_ptr<HttpRequest> request);

    /// Time-outs in seconds for requests sent from now on (0 = no limit).
    void setTimeoutForConnect(int seconds);
    int getTimeoutForConnect() const { return m_connectTimeout; }
    void setTimeoutForRead(int seconds);
    int getTimeoutForRead() const { return m_readTimeout; }

    /// Delivers every reply that has finished so far, in the order they finished.
    /// Replies that finish meanwhile (or are sent from a callback) wait for the next call.
    /// Runs on the main thread; Director::tick calls it first in each frame.
    void dispatchResponses();

    /// Replaces the transport for requests sent from now on; the default is libcurl.
    void setTransport(std::shared_ptr<HttpTransport> transport);
    std::shared_ptr<HttpTransport> getTransport();

    /// Requests handed to the worker that have not finished yet.
    size_t pendingRequestCount() const;
    /// Finished replies waiting for dispatchResponses().
    size_t readyResponseCount() const;

    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

private:
    HttpClient() = default;

    struct Finished {
        std::shared_ptr<HttpRequest> request;
        HttpResult result;
    };
    // Shared with completions held by deferred transports, which may outlive the client.
    struct Inbox {
        mutable std::mutex mutex;
        std::deque<Finished> finished;
    };
    struct Job {
        std::shared_ptr<HttpRequest> request;
        HttpRequest snapshot;
        int connectTimeout = 0;
        int readTimeout = 0;
        std::shared_ptr<HttpTransport> transport;
    };

    void run();
    void stop();

    int m_connectTimeout = 10;
    int m_readTimeout = 10;
    std::shared_ptr<HttpTransport> m_transport;
    std::shared_ptr<Inbox> m_inbox = std::make_shared<Inbox>();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_busy = false;
    std::atomic<bool> m_stopping{false};
    std::thread m_worker;
};

}  // namespace vd
