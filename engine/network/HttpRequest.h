#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vd {

class HttpClient;
class HttpResponse;

/// One HTTP request, created with std::make_shared<vd::HttpRequest>() and handed to
/// HttpClient::send. The client copies what the transfer needs at send time, so the
/// sender may drop or reuse the object right after sending. Main thread only.
class HttpRequest {
public:
    enum class Type { GET, POST };
    /// Runs on the main thread, inside HttpClient::dispatchResponses.
    using Callback = std::function<void(HttpClient*, std::shared_ptr<HttpResponse>)>;

    void setUrl(const std::string& url) { m_url = url; }
    const std::string& getUrl() const { return m_url; }

    void setRequestType(Type type) { m_type = type; }
    Type getRequestType() const { return m_type; }

    /// The body bytes, copied; sent only with POST.
    void setRequestData(const char* data, size_t len);
    /// Points at the body bytes (not zero-terminated; see getRequestDataSize).
    const char* getRequestData() const { return m_data.data(); }
    size_t getRequestDataSize() const { return m_data.size(); }
    std::string getRequestDataString() const { return std::string(m_data.begin(), m_data.end()); }

    void setTag(const std::string& tag) { m_tag = tag; }
    const std::string& getTag() const { return m_tag; }

    void setResponseCallback(Callback callback) { m_callback = std::move(callback); }
    const Callback& getResponseCallback() const { return m_callback; }

private:
    std::string m_url;
    Type m_type = Type::GET;
    std::vector<char> m_data;
    std::string m_tag;
    Callback m_callback;
};

}  // namespace vd
