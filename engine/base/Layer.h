#pragma once

#include "engine/base/Node.h"

#include <memory>

namespace vd {

/// A node the size of the window; screens derive from it and build themselves in `init`.
class Layer : public Node {
public:
    static std::shared_ptr<Layer> create();
    /// Derived screens call this first; false means the screen is discarded.
    bool init() override;
};

}  // namespace vd
