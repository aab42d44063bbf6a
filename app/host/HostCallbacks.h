#pragma once

#include <functional>
#include <string>

/// The two entry points the host calls back with the outcome of a WeChat operation.
/// Main thread. The screens that take these outcomes sit above this layer, so the game
/// installs the handlers when it is put together; an outcome with no handler is dropped.
void onHostLoginResponse(const std::string& code);
void onHostShareResponse(const std::string& result);

namespace HostCallbacks {

using Handler = std::function<void(const std::string&)>;
void setLoginResponseHandler(Handler handler);
void setShareResponseHandler(Handler handler);

}  // namespace HostCallbacks
