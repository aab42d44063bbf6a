#pragma once

#include "engine/base/AffineTransform.h"
#include "engine/base/Geometry.h"

#include <cstdint>

namespace vd {

class Node;

/// What a traversal knows when it reaches a node: its world transform and the opacity and
/// colour it is drawn with after inheriting from cascading ancestors.
struct VisitState {
    AffineTransform world;
    uint8_t opacity = 255;
    Color3B color;
};

/// Receives the scene graph in draw order (children with z < 0, the node, children with
/// z >= 0). Invisible nodes and their subtrees are skipped. A renderer implements this; a
/// node that draws specially (clipping, transitions) overrides `Node::visit`.
class NodeVisitor {
public:
    virtual ~NodeVisitor() = default;
    /// Before any of the node's children. Returning false skips the node and its subtree.
    virtual bool beginNode(Node& node, const VisitState& state) {
        (void)node;
        (void)state;
        return true;
    }
    /// The node's own drawing, between its negative and non-negative children.
    virtual void drawNode(Node& node, const VisitState& state) = 0;
    /// After all of the node's children.
    virtual void endNode(Node& node, const VisitState& state) {
        (void)node;
        (void)state;
    }
};

}  // namespace vd
