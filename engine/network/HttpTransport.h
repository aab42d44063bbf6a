#pragma once

#include <atomic>
#include <functional>

#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResult.h"

namespace vd {

/// Carries out transfers for HttpClient. A normal transport blocks in perform() on the
/// client's one worker thread, one request at a time in send order. A test double that
/// answers later from the main thread says so with answersOnMainThread(); the client
/// then hands each request to submit() from send() and never uses the worker.
class HttpTransport {
public:
    using Completion = std::function<void(HttpResult)>;

    virtual ~HttpTransport() = default;

    /// Blocking transfer.
    virtual HttpResult perform(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec) = 0;
    /// Same, with a flag that turns true when the client shuts down; a transport that can
    /// wait long should watch it and give up. The default ignores the flag.
    virtual HttpResult perform(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec,
                               const std::atomic<bool>& cancel);

    virtual bool answersOnMainThread() const { return false; }
    /// Called from HttpClient::send on the main thread when answersOnMainThread() is true.
    /// `done` may be called later (or at once); the reply reaches its callback at the next
    /// dispatchResponses(). The default performs the transfer at once.
    virtual void submit(const HttpRequest& request, int connectTimeoutSec, int readTimeoutSec, Completion done);
};

}  // namespace vd
