#pragma once

#include <memory>

#include "engine/ui/ProgressFromTo.h"

namespace vd {

/// Moves a ProgressTimer's percentage from its value at the start to `toPercent`.
class ProgressTo : public ProgressFromTo {
public:
    static std::shared_ptr<ProgressTo> create(float duration, float toPercent);
    ProgressTo(float duration, float toPercent) : ProgressFromTo(duration, 0, toPercent) {}

    void startWithTarget(Node* target) override;
    std::shared_ptr<Action> clone() const override;
};

}  // namespace vd
