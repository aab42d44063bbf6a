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
    std::cout << "http: " << (post ? "POST " : "GET ") << request.getUrl();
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

std::string LoggingTransport::maskTokens(const std::string& body) {
    std::string out;
    size_t i = 0;
    while (i < body.size()) {
        const bool fieldStart = i == 0 || body[i - 1] == '&';
        if (fieldStart && body.compare(i, 7, "userid=") == 0) {
            out += "userid=***";
            i += 7;
            while (i < body.size() && body[i] != '&') ++i;
            continue;
        }
        out += body[i++];
    }
    return out;
}
