/*
 * Puts a printing and delaying layer around the HTTP client's transport. install() swaps the
 * wrapper in, and from then on each request passes through perform(), which lets the inner
 * transport do the transfer, holds the reply for the set time, prints one masked line and returns
 * the result unchanged. The delay is a shared atomic, so it can be changed while transfers run on
 * other threads.
 */
#include "tools/verseduel-sim/LoggingTransport.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "engine/network/CurlHttpTransport.h"
#include "engine/network/HttpClient.h"

namespace {
// Keeps the lines of requests that finish at the same time from mixing.
std::mutex s_printLock;

void print(const vd::HttpRequest& request, const vd::HttpResult& result) {
    std::lock_guard<std::mutex> lock(s_printLock);
    const bool post = request.getRequestType() == vd::HttpRequest::Type::POST;
    std::cout << "http: " << (post ? "POST " : "GET ") << LoggingTransport::maskTokens(request.getUrl());
    if (post) std::cout << " " << LoggingTransport::maskTokens(request.getRequestDataString());
    std::cout << " -> " << (result.succeeded ? "ok " : "failed ") << result.responseCode << std::endl;
}
}  // namespace

std::atomic<int> LoggingTransport::s_holdMillis{0};

void LoggingTransport::hold(int millis, const std::atomic<bool>* cancel) {
    // On the HTTP worker, never the game's thread: the game only sees a late reply.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    // Sleeping in short steps lets a cancel end the hold after about 10 ms instead of the full
    // delay. With 0 millis the loop ends at once.
    while (std::chrono::steady_clock::now() < until && !(cancel && *cancel)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void LoggingTransport::install() {
    auto* client = vd::HttpClient::getInstance();
    auto inner = client->getTransport();
    // With no transport set there is nothing to wrap, so a curl transport becomes the inner one.
    if (!inner) inner = std::make_shared<vd::CurlHttpTransport>();
    client->setTransport(std::make_shared<LoggingTransport>(inner));
}

vd::HttpResult LoggingTransport::perform(const vd::HttpRequest& request, int connectTimeoutSec,
                                         int readTimeoutSec) {
    // Read before the transfer, so a delay changed meanwhile applies from the next request on.
    const int held = s_holdMillis;
    vd::HttpResult result = m_inner->perform(request, connectTimeoutSec, readTimeoutSec);
    hold(held, nullptr);
    print(request, result);
    return result;
}

vd::HttpResult LoggingTransport::perform(const vd::HttpRequest& request, int connectTimeoutSec,
                                         int readTimeoutSec, const std::atomic<bool>& cancel) {
    const int held = s_holdMillis;
    vd::HttpResult result = m_inner->perform(request, connectTimeoutSec, readTimeoutSec, cancel);
    hold(held, &cancel);
    print(request, result);
    return result;
}

std::string LoggingTransport::maskTokens(const std::string& text) {
    // Player tokens and the WeChat credentials that travel in bodies and query strings.
    static const char* const kSecretKeys[] = {"userid=", "secret=", "code=", "access_token=",
                                              "refresh_token="};
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // A key counts only at the start of a field, so "code=" inside "mycode=1" is left alone.
        const bool fieldStart = i == 0 || text[i - 1] == '&' || text[i - 1] == '?';
        const char* masked = nullptr;
        if (fieldStart) {
            for (const char* key : kSecretKeys) {
                if (text.compare(i, std::char_traits<char>::length(key), key) == 0) {
                    masked = key;
                    break;
                }
            }
        }
        // The key stays and its value is skipped up to the next '&': "a=1&code=xyz&b=2" becomes
        // "a=1&code=***&b=2".
        if (masked) {
            out += masked;
            out += "***";
            i += std::char_traits<char>::length(masked);
            while (i < text.size() && text[i] != '&') ++i;
            continue;
        }
        out += text[i++];
    }
    return out;
}
