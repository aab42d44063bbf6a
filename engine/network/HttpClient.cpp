#include "engine/network/HttpClient.h"

#include <cstdio>

#include "engine/network/CurlHttpTransport.h"

namespace vd {

namespace {
std::unique_ptr<HttpClient> s_instance;
}

HttpClient* HttpClient::getInstance() {
    if (!s_instance) s_instance.reset(new HttpClient());
    return s_instance.get();
}

void HttpClient::destroyInstance() { s_instance.reset(); }

HttpClient::~HttpClient() { stop(); }

void HttpClient::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
    // Dropped here rather than on the worker: a request's callback may hold screens.
    m_queue.clear();
    std::lock_guard<std::mutex> lock(m_inbox->mutex);
    m_inbox->finished.clear();
}

void HttpClient::setTimeoutForConnect(int seconds) { m_connectTimeout = seconds > 0 ? seconds : 0; }

void HttpClient::setTimeoutForRead(int seconds) { m_readTimeout = seconds > 0 ? seconds : 0; }

void HttpClient::setTransport(std::shared_ptr<HttpTransport> transport) { m_transport = std::move(transport); }

std::shared_ptr<HttpTransport> HttpClient::getTransport() {
    if (!m_transport) m_transport = std::make_shared<CurlHttpTransport>();
    return m_transport;
}

void HttpClient::send(std::shared_ptr<HttpRequest> request) {
    if (!request) {
        std::fprintf(stderr, "[HttpClient] send without a request ignored\n");
        return;
    }
    std::shared_ptr<HttpTransport> transport = getTransport();
    // The transfer works on a copy, so the sender may change or drop its request, and the
    // callback (which may own screens) never lives on the worker thread.
    HttpRequest snapshot = *request;
    snapshot.setResponseCallback(nullptr);

    if (transport->answersOnMainThread()) {
        std::weak_ptr<Inbox> inbox = m_inbox;
        transport->submit(snapshot, m_connectTimeout, m_readTimeout, [inbox, request](HttpResult result) {
            if (auto target = inbox.lock()) {
                std::lock_guard<std::mutex> lock(target->mutex);
                target->finished.push_back({request, std::move(result)});
            }
        });
        return;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_queue.push_back({std::move(request), std::move(snapshot), m_connectTimeout, m_readTimeout, std::move(transport)});
    if (!m_worker.joinable()) m_worker = std::thread([this] { run(); });
    m_wake.notify_one();
}

void HttpClient::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        HttpResult result = job.transport->perform(job.snapshot, job.connectTimeout, job.readTimeout, m_stopping);
        {
            // Even a cancelled reply goes to the inbox, so the request dies on the main thread.
            std::lock_guard<std::mutex> lock(m_inbox->mutex);
            m_inbox->finished.push_back({std::move(job.request), std::move(result)});
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
    }
}

void HttpClient::dispatchResponses() {
    {
        // Most frames have no reply; leave before making the local queue, which allocates.
        std::lock_guard<std::mutex> lock(m_inbox->mutex);
        if (m_inbox->finished.empty()) return;
    }
    std::deque<Finished> ready;
    {
        std::lock_guard<std::mutex> lock(m_inbox->mutex);
        ready.swap(m_inbox->finished);
    }
    for (Finished& done : ready) {
        auto response = std::make_shared<HttpResponse>(done.request);
        response->setSucceed(done.result.succeeded);
        response->setResponseCode(done.result.responseCode);
        response->setResponseData(std::move(done.result.body));
        response->setErrorBuffer(std::move(done.result.error));
        // A copy: the callback may replace itself on its request while it runs.
        const HttpRequest::Callback callback = done.request->getResponseCallback();
        if (callback) callback(this, response);
    }
}

size_t HttpClient::pendingRequestCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size() + (m_busy ? 1 : 0);
}

size_t HttpClient::readyResponseCount() const {
    std::lock_guard<std::mutex> lock(m_inbox->mutex);
    return m_inbox->finished.size();
}

}  // namespace vd
