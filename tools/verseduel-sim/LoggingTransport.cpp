#include "tools/verseduel-sim/LoggingTransport.h"

#include <iostream>
#include <mutex>

#include "engine/network/CurlHttpTransport.h"
#include "engine/network/HttpClient.h"

namespace {
std::mutex s_printLock;

void print(const vd::HttpRequest& request, const vd::HttpResult& result) {
    std::lock_guard<std::mutex> lock(s_printLock);
    const bool post = request.getRequestType() == vd::HttpRequest::Type::POST;
    std::cout << "http: " << (post ? "POST " : "GET ") << LoggingTransport::maskTokens(request.getUrl());
    if (post) std::cout << " " << LoggingTransport::maskTokens(request.getRequestDataString());
    std::cout << " -> " << (result.succeeded ? "ok " : "failed ") << result.responseCode << std::endl;
}
}  // namespace

void LoggingTransport::install() {
    auto* client = vd::HttpClient::getInstance();
    auto inner = client->getTransport();
    if (!inner) inner = std::make_shared<vd::CurlHttpTransport>();
    client->setTransport(std::make_shared<LoggingTransport>(inner));
}

vd::HttpResult LoggingTransport::perform(const vd::HttpRequest& request, int connectTimeoutSec,
                                         int readTimeoutSec) {
    vd::HttpResult result = m_inner->perform(request, connectTimeoutSec, readTimeoutSec);
    print(request, result);
    return result;
}

vd::HttpResult LoggingTransport::perform(const vd::HttpRequest& request, int connectTimeoutSec,
                                         int readTimeoutSec, const std::atomic<bool>& cancel) {
    vd::HttpResult result = m_inner->perform(request, connectTimeoutSec, readTimeoutSec, cancel);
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
