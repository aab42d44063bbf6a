#pragma once

#include <cstdint>
#include <string>

struct RequestContext;
class JsonObjectBuilder;

// Shared steps of the economy handlers.
class EconomyRequest {
public:
    /// The player named by the "userid" token, with the economy rows made if missing;
    /// 0 when the token is unknown.
    static int64_t player(RequestContext& ctx);
    /// A strict decimal field, or `fallback` when absent or not a number.
    static int64_t intField(const RequestContext& ctx, const std::string& name, int64_t fallback);
    /// Marks the request's transaction for rollback and returns the reply text. Refusals
    /// go through here so that nothing a handler wrote before refusing is kept.
    static std::string refuse(RequestContext& ctx, const JsonObjectBuilder& reply);
    /// Refusal {"state": state}.
    static std::string refuse(RequestContext& ctx, const std::string& state);
};
