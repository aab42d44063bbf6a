#pragma once

#include <string>

#include "engine/render/Frame.h"

namespace vd {

class Node;

/// The running scene drawn into a new frame of the design size: exactly what the window
/// shows inside its borders. Black when no scene runs. Main thread.
Frame renderRunningScene();
/// `root` drawn the same way (tests that render a node tree of their own).
Frame renderNode(Node* root);
/// Writes what the window would show now to `path` as PNG (parent folders are created).
/// False, with a log line, when it cannot be written. Main thread.
bool snapshot(const std::string& path);

}  // namespace vd
