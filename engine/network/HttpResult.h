#pragma once

#include <string>
#include <vector>

namespace vd {

/// What a transport reports for one transfer.
struct HttpResult {
    bool succeeded = false;
    long responseCode = 0;
    std::vector<char> body;
    std::string error;

    /// A reply that came with a status: 2xx succeeds, anything else fails as "HTTP <code>".
    static HttpResult fromStatus(long code, std::vector<char> body);
    /// No usable reply at all (refused, timed out, aborted).
    static HttpResult failure(std::string error);
};

}  // namespace vd
