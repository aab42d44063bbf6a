#pragma once

#include <string>

/// The two entry points the host calls back with the outcome of a WeChat operation.
/// Main thread.
void onHostLoginResponse(const std::string& code);
void onHostShareResponse(const std::string& result);
