#pragma once

namespace vd {

class Node;

/// Applies the relative placement of every widget under `root` (not the root itself, whose
/// size the caller sets to the window): sizes first, then positions, parents before their
/// children, each against its parent's content size. Call it again after the root's size
/// changes. Main thread.
class LayoutPass {
public:
    static void apply(Node* root);
};

}  // namespace vd
