#pragma once

#include <string>

// The server programs a test starts itself (HAProxy, Redis, ...) and loopback ports for them.
namespace ServerPrograms {
/// A loopback TCP port that is free now, 0 when none could be had.
int freePort();
/// The first of `count` consecutive loopback ports that are all free now, 0 when none found.
int freePortRange(int count);
/// The installed program `name` (the system folders, then PATH), "" when it is missing.
std::string find(const std::string& name);
}  // namespace ServerPrograms
