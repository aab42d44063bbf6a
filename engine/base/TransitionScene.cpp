/*
 * Plays a timed change between two scenes that the transition holds itself. The calls come in
 * order: begin takes the outgoing scene and shows progress 0, advance adds time and applies the
 * new progress until it returns true, and end restores both scenes and gives them up. Subclasses
 * supply applyProgress, which turns progress into visibility plus an overlay opacity or a turn
 * angle, while visit leads the visitor through both scenes.
 */
#include "engine/base/TransitionScene.h"

#include "engine/base/Action.h"
#include "engine/base/Director.h"

#include <cmath>

namespace vd {

TransitionScene::TransitionScene(float duration, std::shared_ptr<Scene> incoming)
    : m_in(std::move(incoming)), m_duration(duration > 0.0f ? duration : 0.0f) {
    setContentSize(Director::getInstance()->getWinSize());
}

float TransitionScene::getProgress() const {
    // Testing for the end first makes a zero duration give 1 instead of dividing by zero.
    if (m_elapsed + kActionTimeEpsilon >= m_duration) {
        return 1.0f;
    }
    return static_cast<float>(m_elapsed / m_duration);
}

void TransitionScene::onEnter() {
    Scene::onEnter();
    // An incoming scene that is already running must not be entered a second time.
    if (m_in && !m_in->isRunning()) {
        m_in->onEnter();
    }
}

void TransitionScene::visit(NodeVisitor& visitor, const VisitState& parent) {
    const VisitState self = makeVisitState(parent);
    if (!visitor.beginNode(*this, self)) {
        return;
    }
    if (m_out) {
        m_out->visit(visitor, self);
    }
    if (m_in) {
        m_in->visit(visitor, self);
    }
    visitor.drawNode(*this, self);
    visitor.endNode(*this, self);
}

void TransitionScene::begin(std::shared_ptr<Scene> outgoing) {
    m_out = std::move(outgoing);
    m_elapsed = 0.0;
    applyProgress(0.0f);
}

bool TransitionScene::advance(float dt) {
    m_elapsed += dt;
    applyProgress(getProgress());
    // This is the test getProgress uses, so the call that returns true has already applied a
    // progress of exactly 1.
    return m_elapsed + kActionTimeEpsilon >= m_duration;
}

std::shared_ptr<Scene> TransitionScene::end(std::shared_ptr<Scene>& outgoing) {
    // Must come before the moves below: restoreScenes works through m_in and m_out and would find
    // them null afterwards.
    restoreScenes();
    outgoing = std::move(m_out);
    m_out.reset();
    return std::move(m_in);
}

void TransitionScene::restoreScenes() {
    for (Scene* s : {m_in.get(), m_out.get()}) {
        if (s) {
            s->setVisible(true);
        }
    }
}

std::shared_ptr<TransitionFade> TransitionFade::create(float duration, std::shared_ptr<Scene> scene,
                                                       const Color3B& color) {
    if (!scene) {
        return nullptr;
    }
    auto t = std::make_shared<TransitionFade>(duration, std::move(scene), color);
    t->init();
    return t;
}

TransitionFade::TransitionFade(float duration, std::shared_ptr<Scene> scene, const Color3B& color)
    : TransitionScene(duration, std::move(scene)), m_overlayColor(color) {}

void TransitionFade::applyProgress(float progress) {
    const bool firstHalf = progress < 0.5f;
    if (m_out) {
        m_out->setVisible(firstHalf);
    }
    if (m_in) {
        m_in->setVisible(!firstHalf);
    }
    // Rises to 1 at the midpoint and falls again, so the scenes swap under a full cover: progress
    // 0.25 gives opacity 128, 0.5 gives 255 and 0.75 gives 128.
    const float cover = firstHalf ? progress * 2.0f : (1.0f - progress) * 2.0f;
    m_overlay = static_cast<uint8_t>(std::lround(255.0f * cover));
}

std::shared_ptr<TransitionFlipX> TransitionFlipX::create(float duration, std::shared_ptr<Scene> scene) {
    if (!scene) {
        return nullptr;
    }
    auto t = std::make_shared<TransitionFlipX>(duration, std::move(scene));
    t->init();
    return t;
}

TransitionFlipX::TransitionFlipX(float duration, std::shared_ptr<Scene> scene)
    : TransitionScene(duration, std::move(scene)) {}

void TransitionFlipX::applyProgress(float progress) {
    const Size win = Director::getInstance()->getWinSize();
    // Turn about the vertical centre line: anchor in the middle while the flip lasts.
    for (Scene* s : {m_in.get(), m_out.get()}) {
        if (s) {
            s->setAnchorPoint(Vec2(0.5f, 0.5f));
            s->setPosition(Vec2(win.width * 0.5f, win.height * 0.5f));
        }
    }
    const bool firstHalf = progress < 0.5f;
    if (m_out) {
        m_out->setVisible(firstHalf);
        m_out->setFlipYAngle(180.0f * progress);
    }
    if (m_in) {
        m_in->setVisible(!firstHalf);
        // Turns from -90 to 0 over the second half, taking over where the old scene nears 90 and
        // both are edge-on. Progress 0.75 gives -45.
        m_in->setFlipYAngle(progress >= 1.0f ? 0.0f : 180.0f * progress - 180.0f);
    }
}

void TransitionFlipX::restoreScenes() {
    // The base call is still needed, because the second half leaves the outgoing scene hidden.
    TransitionScene::restoreScenes();
    for (Scene* s : {m_in.get(), m_out.get()}) {
        if (s) {
            s->setFlipYAngle(0.0f);
            s->setAnchorPoint(Vec2(0.0f, 0.0f));
            s->setPosition(Vec2(0.0f, 0.0f));
        }
    }
}

}  // namespace vd
