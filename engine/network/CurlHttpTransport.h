#pragma once

#include "engine/network/HttpTransport.h"

namespace vd {

/// The real transport, over libcurl. POST sends the body bytes as they are; GET sends no
/// body. Only http and https addresses are fetched, and https certificates are checked.
/// The connect time-out bounds the connection set-up. The read time-out is a stall limit:
/// the transfer fails when less than one byte arrives during that many seconds, so a slow
/// but moving download may take longer while a server that stops answering is dropped.
/// A time-out of 0 means no limit. One thread at a time may use an instance; the handle
/// is kept between requests so that loopback connections are reused.
class CurlHttpTransport : public HttpTransport {
public:
    CurlHttpTransport();
    ~CurlHttpTransport() override;
    CurlHttpTransport(const CurlHttpTransport&) = delete;
    CurlHttpTransport& operator=(const CurlHttpTransport&) = delete;

    HttpResult perform(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec) override;
    HttpResult perform(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec,
                       const std::atomic<bool>& cancel) override;

private:
    void* m_handle = nullptr;
};

}  // namespace vd
