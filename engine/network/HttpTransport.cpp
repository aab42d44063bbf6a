/*
 * Lets a transport implement just the blocking transfer: the cancellable form drops its flag, and
 * submit runs the transfer on the calling thread, so done is called before it returns.
 */
#include "engine/network/HttpTransport.h"

namespace vd {

HttpResult HttpTransport::perform(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec,
                                  const std::atomic<bool>&) {
    return perform(request, connectTimeoutSec, readTimeoutSec);
}

void HttpTransport::submit(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec, Completion done) {
    done(perform(request, connectTimeoutSec, readTimeoutSec));
}

}  // namespace vd
