/*
 * Keeps each request it is given beside the completion that will answer it, in two vectors that
 * share one index. submit stores the completion and returns; reply and fail build a result and
 * pass it to answer, which marks the entry and runs that completion. replyNext and failNext look
 * up the oldest open entry first. One mutex guards both vectors, and an index stays valid until
 * clear.
 */
#include "engine/network/RecordingHttpTransport.h"

#include <cstdio>

namespace vd {

namespace {

// Copies the values out, so the record keeps what was sent even if the request object changes
// later.
RecordedHttpRequest record(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec) {
    RecordedHttpRequest out;
    out.url = request.getUrl();
    out.type = request.getRequestType();
    out.body = request.getRequestDataString();
    out.tag = request.getTag();
    out.connectTimeout = connectTimeoutSec;
    out.readTimeout = readTimeoutSec;
    return out;
}

}  // namespace

HttpResult RecordingHttpTransport::perform(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(record(request, connectTimeoutSec, readTimeoutSec));
    m_requests.back().answered = true;
    // An empty completion keeps the two vectors the same length; without it, later requests would
    // be paired with the wrong completion.
    m_completions.emplace_back();
    return HttpResult::failure("no scripted reply");
}

void RecordingHttpTransport::submit(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec,
                                    Completion done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(record(request, connectTimeoutSec, readTimeoutSec));
    m_completions.push_back(std::move(done));
}

std::vector<RecordedHttpRequest> RecordingHttpTransport::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

size_t RecordingHttpTransport::requestCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

size_t RecordingHttpTransport::pendingCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t count = 0;
    for (const RecordedHttpRequest& r : m_requests) count += r.answered ? 0 : 1;
    return count;
}

// Returns the size of the list when nothing is open. answer rejects that index as out of range, so
// replyNext and failNext then log a line and return false.
size_t RecordingHttpTransport::oldestPending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_requests.size(); ++i)
        if (!m_requests[i].answered) return i;
    return m_requests.size();
}

bool RecordingHttpTransport::answer(size_t index, HttpResult result) {
    // Taken out of the vector under the lock and called after it, so the completion may itself use
    // this transport without deadlocking on the mutex.
    Completion done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index >= m_requests.size() || m_requests[index].answered) {
            std::fprintf(stderr, "[RecordingHttpTransport] no unanswered request #%zu\n", index);
            return false;
        }
        // Set before the completion runs, so a second answer to the same index is refused, even
        // one made from inside the completion.
        m_requests[index].answered = true;
        done = std::move(m_completions[index]);
    }
    // Outside the lock: the completion takes the client's own lock.
    if (done) done(std::move(result));
    return true;
}

bool RecordingHttpTransport::reply(size_t index, long code, const std::string& body) {
    return answer(index, HttpResult::fromStatus(code, std::vector<char>(body.begin(), body.end())));
}

// With requests 0 and 2 answered and 1 open, this answers request 1. The lookup gives up the lock
// before answer takes it, because the mutex is not recursive.
bool RecordingHttpTransport::replyNext(long code, const std::string& body) { return reply(oldestPending(), code, body); }

bool RecordingHttpTransport::fail(size_t index, const std::string& error) {
    return answer(index, HttpResult::failure(error));
}

bool RecordingHttpTransport::failNext(const std::string& error) { return fail(oldestPending(), error); }

void RecordingHttpTransport::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both vectors are emptied together to stay aligned; the next request gets index 0 again.
    m_requests.clear();
    m_completions.clear();
}

}  // namespace vd
