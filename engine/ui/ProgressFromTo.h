#pragma once

#include <memory>

#include "engine/base/Action.h"

namespace vd {

/// Moves a ProgressTimer's percentage from one value to another over the duration. On a
/// target that is no ProgressTimer it does nothing.
class ProgressFromTo : public ActionInterval {
public:
    static std::shared_ptr<ProgressFromTo> create(float duration, float fromPercent,
                                                  float toPercent);
    ProgressFromTo(float duration, float fromPercent, float toPercent)
        : ActionInterval(duration), m_from(fromPercent), m_to(toPercent) {}

    void update(float t) override;
    std::shared_ptr<Action> clone() const override;

protected:
    float m_from;
    float m_to;
};

}  // namespace vd
