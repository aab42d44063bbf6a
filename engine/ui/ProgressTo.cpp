/*
 * Takes the start percentage from the timer when the action starts, not when it is created, so a
 * clone needs only the duration and the end value.
 */
#include "engine/ui/ProgressTo.h"

#include "engine/ui/ProgressTimer.h"

namespace vd {

std::shared_ptr<ProgressTo> ProgressTo::create(float duration, float toPercent) {
    return std::make_shared<ProgressTo>(duration, toPercent);
}

void ProgressTo::startWithTarget(Node* target) {
    ProgressFromTo::startWithTarget(target);
    if (auto* timer = dynamic_cast<ProgressTimer*>(target)) m_from = timer->getPercentage();
}

std::shared_ptr<Action> ProgressTo::clone() const {
    return std::make_shared<ProgressTo>(static_cast<float>(m_duration), m_to);
}

}  // namespace vd
