/*
 * Builds the outcome of a transfer, either from a status, where 204 succeeds and 304 fails as
 * "HTTP 304", or from an error text with the status left at 0.
 */
#include "engine/network/HttpResult.h"

namespace vd {

HttpResult HttpResult::fromStatus(long code, std::vector<char> body) {
    HttpResult result;
    result.responseCode = code;
    result.body = std::move(body);
    result.succeeded = code >= 200 && code < 300;
    if (!result.succeeded) result.error = "HTTP " + std::to_string(code);
    return result;
}

HttpResult HttpResult::failure(std::string error) {
    HttpResult result;
    // An empty text is replaced, so a failure built here carries a message.
    result.error = error.empty() ? std::string("request failed") : std::move(error);
    return result;
}

}  // namespace vd
