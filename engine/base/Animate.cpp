/*
 * Turns elapsed seconds into an image index and hands that image to the target only when the index
 * changes. A progress fraction is turned into seconds first, so both update paths meet in
 * updateAtTime.
 */
#include "engine/base/Animate.h"

#include "engine/base/Node.h"

#include <algorithm>
#include <cmath>

namespace vd {

std::shared_ptr<Animate> Animate::create(std::vector<std::string> framePaths, float delayPerFrame) {
    return std::make_shared<Animate>(std::move(framePaths), delayPerFrame);
}

// The base is initialised before m_frames, so the frame count is read before the vector is moved
// away.
Animate::Animate(std::vector<std::string> framePaths, float delayPerFrame)
    : ActionInterval(static_cast<double>(std::max(0.0f, delayPerFrame)) * framePaths.size()),
      m_frames(std::move(framePaths)),
      m_delay(std::max(0.0f, delayPerFrame)) {}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Matches no index, so a restarted run sets its first frame again.
    m_shown = -1;
}

void Animate::update(float t) {
    updateAtTime(t >= 1.0f ? m_duration : t * m_duration);
}

void Animate::updateAtTime(double time) {
    if (m_frames.empty()) {
        return;
    }
    const int count = static_cast<int>(m_frames.size());
    // Frame i covers [i, i + 1) x delay; the tolerance puts an exact boundary on the later frame.
    const int index = m_delay > 0.0f ? static_cast<int>(std::floor((time + kActionTimeEpsilon) / m_delay)) : count;
    // With 3 frames of 0.5 s, time 1.5 gives index 3, which the clamp brings back to 2; a zero
    // delay lands on the last frame the same way.
    show(std::clamp(index, 0, count - 1));
}

void Animate::show(int index) {
    if (m_target && index != m_shown) {
        m_shown = index;
        m_target->setDisplayFrame(m_frames[static_cast<size_t>(index)]);
    }
}

std::shared_ptr<Action> Animate::clone() const {
    return create(m_frames, m_delay);
}

}  // namespace vd
