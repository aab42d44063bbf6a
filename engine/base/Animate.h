#pragma once

#include "engine/base/Action.h"

#include <memory>
#include <string>
#include <vector>

namespace vd {

/// Frame animation: shows each image path in turn for `delayPerFrame` seconds through
/// Node::setDisplayFrame, so the duration is frames x delay. The last frame stays shown.
class Animate : public ActionInterval {
public:
    static std::shared_ptr<Animate> create(std::vector<std::string> framePaths, float delayPerFrame);
    Animate(std::vector<std::string> framePaths, float delayPerFrame);

    void startWithTarget(Node* target) override;
    void update(float t) override;
    void updateAtTime(double time) override;
    std::shared_ptr<Action> clone() const override;

    const std::vector<std::string>& getFrames() const { return m_frames; }
    float getDelayPerFrame() const { return m_delay; }

private:
    std::vector<std::string> m_frames;
    float m_delay;
    void show(int index);

    int m_shown = -1;
};

}  // namespace vd
