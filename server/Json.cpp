/*
 * Builds small replies of fixed shape with JsonObjectBuilder, which does the quoting, so callers
 * pass plain text.
 */
#include "server/Json.h"

std::string jsonError(const std::string& msg) {
    JsonObjectBuilder reply;
    reply.set("state", "error").set("msg", msg);
    return reply.toString();
}

std::string jsonState(const std::string& state) {
    JsonObjectBuilder reply;
    reply.set("state", state);
    return reply.toString();
}
