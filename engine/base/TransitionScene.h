#pragma once

#include "engine/base/Scene.h"

#include <memory>

namespace vd {

/// A scene change that takes time. The Director runs it in place of both scenes: the new
/// scene enters when the transition starts, the old one leaves (onExit, cleanup) when it ends
/// and is destroyed then unless something else holds it. Neither scene takes touches
/// meanwhile. Time starts in the tick after the change is applied.
class TransitionScene : public Scene {
public:
    double getDuration() const { return m_duration; }
    double getElapsed() const { return m_elapsed; }
    /// 0 at the start, exactly 1 once the duration has passed.
    float getProgress() const;
    Scene* getInScene() const { return m_in.get(); }
    Scene* getOutScene() const { return m_out.get(); }

    void onEnter() override;
    void visit(NodeVisitor& visitor, const VisitState& parent) override;

    /// Director side: takes over the running scene.
    void begin(std::shared_ptr<Scene> outgoing);
    /// Director side: moves time on; true once the transition is over.
    bool advance(float dt);
    /// Director side: puts both scenes back as they were and hands back the incoming one.
    std::shared_ptr<Scene> end(std::shared_ptr<Scene>& outgoing);

protected:
    TransitionScene(float duration, std::shared_ptr<Scene> incoming);
    /// Shows the state at `progress` in [0, 1].
    virtual void applyProgress(float progress) = 0;
    virtual void restoreScenes();

    std::shared_ptr<Scene> m_in;
    std::shared_ptr<Scene> m_out;
    double m_duration;
    double m_elapsed = 0.0;
};

/// The old scene fades to a colour, then the new one fades in from it.
class TransitionFade : public TransitionScene {
public:
    static std::shared_ptr<TransitionFade> create(float duration, std::shared_ptr<Scene> scene,
                                                  const Color3B& color = Color3B::black());
    TransitionFade(float duration, std::shared_ptr<Scene> scene, const Color3B& color);

    /// Opacity of the full-screen colour drawn over the visible scene.
    uint8_t getOverlayOpacity() const { return m_overlay; }
    const Color3B& getOverlayColor() const { return m_overlayColor; }

protected:
    void applyProgress(float progress) override;

private:
    Color3B m_overlayColor;
    uint8_t m_overlay = 0;
};

/// The old scene turns away about the vertical centre line, then the new one turns in.
class TransitionFlipX : public TransitionScene {
public:
    static std::shared_ptr<TransitionFlipX> create(float duration, std::shared_ptr<Scene> scene);
    TransitionFlipX(float duration, std::shared_ptr<Scene> scene);

protected:
    void applyProgress(float progress) override;
    void restoreScenes() override;
};

}  // namespace vd
