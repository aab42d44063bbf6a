#pragma once

#include "engine/base/Node.h"

#include <memory>

namespace vd {

/// The root of a tree that the Director runs; its content size is the window size.
class Scene : public Node {
public:
    static std::shared_ptr<Scene> create();
    bool init() override;
};

}  // namespace vd
