/*
 * Builds a query string pair by pair, escaping names and values before joining them, so the "="
 * and "&" added here are the sole separators.
 */
#include "engine/network/UrlQuery.h"

#include <curl/curl.h>

namespace vd {

UrlQuery& UrlQuery::add(const std::string& name, const std::string& value) {
    // The first pair gets no "&": adding a=1 and then b=x&y gives "a=1&b=x%26y".
    if (!m_text.empty()) m_text += '&';
    m_text += escape(name) + '=' + escape(value);
    return *this;
}

std::string UrlQuery::escape(const std::string& text) {
    if (text.empty()) return text;
    // libcurl's escaping needs no transfer handle.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) return std::string();
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

}  // namespace vd
