/*
 * Runs one HTTP request at a time, blocking the caller, on a libcurl handle that the instance
 * keeps. Both perform overloads end in the one with a cancel flag, which sets the options, runs
 * the transfer and turns the outcome into an HttpResult. During the transfer libcurl calls
 * appendBody to collect the reply and checkCancel to poll the flag.
 */
#include "engine/network/CurlHttpTransport.h"

#include <curl/curl.h>

#include <mutex>

namespace vd {

namespace {

// Shared by all instances, as curl_global_init is meant to run once per process.
std::once_flag s_curlInit;

// Replies are small texts and avatars; a server sending more than this is refused rather
// than allowed to fill the memory.
constexpr size_t kMaxBodyBytes = 16u << 20;

// Called once per chunk. Returning anything but the chunk's size makes libcurl end with
// CURLE_WRITE_ERROR, which perform reports as "reply too large".
size_t appendBody(char* data, size_t size, size_t count, void* userData) {
    auto* body = static_cast<std::vector<char>*>(userData);
    if (body->size() + size * count > kMaxBodyBytes) return 0;  // aborts the transfer
    body->insert(body->end(), data, data + size * count);
    return size * count;
}

// A non-zero result ends the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl also calls this
// while no data moves, so a stalled transfer can be cancelled.
int checkCancel(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(userData)->load() ? 1 : 0;
}

}  // namespace

CurlHttpTransport::CurlHttpTransport() {
    std::call_once(s_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHttpTransport::~CurlHttpTransport() {
    if (m_handle) curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

HttpResult CurlHttpTransport::perform(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec) {
    static const std::atomic<bool> kNever{false};
    return perform(request, connectTimeoutSec, readTimeoutSec, kNever);
}

HttpResult CurlHttpTransport::perform(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec,
                                      const std::atomic<bool>& cancel) {
    // Made on first use; if that fails the member stays null and the next request tries again.
    if (!m_handle) m_handle = curl_easy_init();
    CURL* curl = static_cast<CURL*>(m_handle);
    if (!curl) return HttpResult::failure("cannot start a transfer");
    // Reset keeps the connection cache, so keep-alive still works across requests.
    curl_easy_reset(curl);

    // libcurl is given the addresses of these locals, which are valid for this call only; the next
    // call's reset clears them from the kept handle.
    std::vector<char> body;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;

    curl_easy_setopt(curl, CURLOPT_URL, request.getUrl().c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
    // Signals would reach the whole process; time-outs must work from a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Despite its name this must be 0, or checkCancel is never called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSec > 0 ? connectTimeoutSec : 0));
    if (readTimeoutSec > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(readTimeoutSec));
    }

    if (request.getRequestType() == HttpRequest::Type::POST) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.getRequestData());
        // The explicit size lets a body contain zero bytes. libcurl does not copy the data, so
        // `request` must stay unchanged until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.getRequestDataSize()));
        // Larger bodies would otherwise wait for a "100 Continue" that plain servers never send.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(curl);
    // The list has to live until the transfer is over; for a GET it is null, which this call
    // accepts.
    curl_slist_free_all(headers);

    if (rc != CURLE_OK) {
        if (rc == CURLE_ABORTED_BY_CALLBACK) return HttpResult::failure("request cancelled");
        if (rc == CURLE_WRITE_ERROR) return HttpResult::failure("reply too large");
        return HttpResult::failure(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
    }
    // A status such as 404 also arrives here, since libcurl counts any complete reply as CURLE_OK
    // by default.
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return HttpResult::fromStatus(code, std::move(body));
}

}  // namespace vd
