#pragma once

#include <memory>
#include <string>

namespace vd {

class Widget;

/// Builds widget trees from layout files (schema in LayoutSchema.md). A missing or broken
/// file, or a node it cannot build, gives one log line naming the file and the node, and a
/// null result; nothing throws. Unknown keys are logged and skipped. Main thread.
class LayoutLoader {
public:
    /// Loads "layouts/<name>.json" through the resource search path.
    static std::shared_ptr<Widget> load(const std::string& name);
    /// Builds from JSON text; `sourceName` only names it in log lines.
    static std::shared_ptr<Widget> loadFromString(const std::string& json,
                                                  const std::string& sourceName);
};

}  // namespace vd
