/*
 * Keeps one process-wide handler per outcome and passes the host's string straight to it; a later
 * set call replaces the earlier handler, and an empty Handler uninstalls it.
 */
#include "app/host/HostCallbacks.h"

#include <utility>

namespace {
HostCallbacks::Handler s_login;
HostCallbacks::Handler s_share;
}  // namespace

void onHostLoginResponse(const std::string& code) {
    if (s_login) s_login(code);
}

void onHostShareResponse(const std::string& result) {
    if (s_share) s_share(result);
}

namespace HostCallbacks {

void setLoginResponseHandler(Handler handler) { s_login = std::move(handler); }
void setShareResponseHandler(Handler handler) { s_share = std::move(handler); }

}  // namespace HostCallbacks
