#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "engine/network/HttpTransport.h"

namespace vd {

/// What the recording transport saw of one request.
struct RecordedHttpRequest {
    std::string url;
    HttpRequest::Type type = HttpRequest::Type::GET;
    std::string body;
    std::string tag;
    int connectTimeout = 0;
    int readTimeout = 0;
    bool answered = false;
};

/// A transport for tests: HttpClient::send records each request at once on the main
/// thread, and the test answers it when it likes with reply() or fail(); the answer
/// reaches the request's callback at the next HttpClient::dispatchResponses(). No thread
/// and no network is involved. Answers may come in any order; each request is answered
/// once.
class RecordingHttpTransport : public HttpTransport {
public:
    using HttpTransport::perform;
    /// Used only outside HttpClient: records the request and fails it as unanswered.
    HttpResult perform(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec) override;

    bool answersOnMainThread() const override { return true; }
    void submit(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec, Completion done) override;

    /// Every request so far, in send order.
    std::vector<RecordedHttpRequest> requests() const;
    size_t requestCount() const;
    /// Requests not answered yet.
    size_t pendingCount() const;

    /// Answers request `index` with a status and body (2xx succeeds, else "HTTP <code>").
    /// False (and a log line) when there is no such request or it was answered already.
    bool reply(size_t index, long code, const std::string& body);
    /// Answers the oldest unanswered request.
    bool replyNext(long code, const std::string& body);
    /// Fails request `index` as a transport error with the given text (status 0).
    bool fail(size_t index, const std::string& error);
    bool failNext(const std::string& error);

    /// Forgets every request; unanswered ones are never answered.
    void clear();

private:
    bool answer(size_t index, HttpResult result);
    size_t oldestPending() const;

    mutable std::mutex m_mutex;
    std::vector<RecordedHttpRequest> m_requests;
    std::vector<Completion> m_completions;
};

}  // namespace vd
