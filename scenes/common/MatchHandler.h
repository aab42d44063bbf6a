#pragma once

#include <functional>
#include <memory>

struct MatchMessage;

/// Installs a screen's onRecv as the match connection's message handler, bound to the
/// screen through a weak handle: a message that arrives after the screen died is dropped
/// instead of reaching freed memory. Bodies that are not a JSON object with a "type" are
/// dropped by the reader before the screen sees them. Main thread only.
class MatchHandler {
public:
    using OnRecv = std::function<void(const MatchMessage& message)>;

    static void install(std::weak_ptr<void> owner, OnRecv onRecv);
};
