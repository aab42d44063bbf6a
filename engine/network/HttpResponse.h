#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/network/HttpRequest.h"

namespace vd {

/// The outcome of one request, built on the main thread when the reply is delivered.
class HttpResponse {
public:
    explicit HttpResponse(std::shared_ptr<HttpRequest> request) : m_request(std::move(request)) {}

    std::shared_ptr<HttpRequest> getHttpRequest() const { return m_request; }
    /// True only for a completed transfer with a 2xx status.
    bool isSucceed() const { return m_succeed; }
    /// The HTTP status; 0 when no reply came (connection refused, time-out).
    long getResponseCode() const { return m_responseCode; }
    /// The body bytes as received (also for an error status).
    const std::vector<char>* getResponseData() const { return &m_data; }
    std::string getResponseDataString() const { return std::string(m_data.begin(), m_data.end()); }
    /// Why the request failed: "HTTP 404" for an error status, else the transport's message.
    const std::string& getErrorBuffer() const { return m_error; }

    void setSucceed(bool succeed) { m_succeed = succeed; }
    void setResponseCode(long code) { m_responseCode = code; }
    void setResponseData(std::vector<char> data) { m_data = std::move(data); }
    void setErrorBuffer(std::string error) { m_error = std::move(error); }

private:
    std::shared_ptr<HttpRequest> m_request;
    bool m_succeed = false;
    long m_responseCode = 0;
    std::vector<char> m_data;
    std::string m_error;
};

}  // namespace vd
