/*
 * Each update maps t linearly onto the range between the two percentages, so going from 20 to 80
 * gives 50 at t = 0.5; a clone takes the same end values and duration.
 */
#include "engine/ui/ProgressFromTo.h"

#include "engine/ui/ProgressTimer.h"

namespace vd {

std::shared_ptr<ProgressFromTo> ProgressFromTo::create(float duration, float fromPercent,
                                                       float toPercent) {
    return std::make_shared<ProgressFromTo>(duration, fromPercent, toPercent);
}

void ProgressFromTo::update(float t) {
    if (auto* timer = dynamic_cast<ProgressTimer*>(m_target))
        timer->setPercentage(m_from + (m_to - m_from) * t);
}

std::shared_ptr<Action> ProgressFromTo::clone() const {
    return std::make_shared<ProgressFromTo>(static_cast<float>(m_duration), m_from, m_to);
}

}  // namespace vd
