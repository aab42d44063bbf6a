#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/GameScreen.h"
#include "tools/driver/ScreenDriver.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Director.h"
#include "engine/network/RecordingHttpTransport.h"
#include "engine/render/Snapshot.h"
#include "engine/storage/UserDefault.h"
#include "tests/support/TestHost.h"

/// A recorded named event.
struct RecordedEvent {
    std::string name;
    bool hasPayload = false;
    std::string payload;
};

/// A fresh engine per test: temporary writable folder, virtual clock, recording HTTP
/// transport, recording audio, scripted host, default player state. Drives the game
/// through the real touch dispatcher, like a finger.
class Harness : public ::testing::Test {
protected:
    /// 2026-12-23 10:00:00 in China time.
    static constexpr int64_t kStartMillis = 1797991200000LL;
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override;
    void TearDown() override;

    /// Runs a new full screen of type T (no transition) and returns it.
    template <class T>
    T* start() {
        auto scene = GameScreen::makeScene<T>();
        if (!scene) {
            ADD_FAILURE() << "screen failed to build";
            return nullptr;
        }
        vd::Director::getInstance()->runWithScene(scene);
        advance(0);
        return find<T>(scene.get());
    }

    /// Ticks the frame loop for `seconds` of virtual time in 1/60 s frames (one frame for 0).
    void advance(double seconds);
    /// Ticks exactly n frames.
    void frames(int n);

    /// Touch helpers; each fails the test when the widget is not there to be touched.
    void tap(const std::string& name);
    void dragOff(const std::string& name);
    /// Touch began at the widget's centre and held; `release` ends it there.
    void press(const std::string& name);
    void release(const std::string& name);
    /// Touch began at the widget's centre, then cancelled.
    void cancel(const std::string& name);
    void tapPoint(float x, float y) { ScreenDriver::tapPoint(vd::Vec2(x, y)); }
    void type(const std::string& name, const std::string& text);
    std::string textOf(const std::string& name);
    bool visible(const std::string& name) { return ScreenDriver::isVisible(name); }

    /// The topmost node of that name and kind; fails the test when there is none.
    template <class T = vd::Node>
    T* find(const std::string& name) {
        auto all = ScreenDriver::findAll(name);
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (auto* typed = dynamic_cast<T*>(*it)) return typed;
        }
        ADD_FAILURE() << "no node named \"" << name << "\" of the expected kind";
        return nullptr;
    }
    /// The first node of kind T in a subtree (the screen inside a scene).
    template <class T>
    static T* find(vd::Node* root) {
        if (auto* typed = dynamic_cast<T*>(root)) return typed;
        for (const auto& child : root->getChildren()) {
            if (auto* found = find<T>(child.get())) return found;
        }
        return nullptr;
    }
    /// The running scene's first node of kind T, or nullptr.
    template <class T>
    static T* screen() {
        auto* scene = vd::Director::getInstance()->getRunningScene();
        return scene ? find<T>(scene) : nullptr;
    }

    /// The running scene drawn as the window would show it now (black with no scene).
    vd::Frame renderFrame() { return vd::renderRunningScene(); }
    /// Writes that picture to `path` as PNG, making parent folders; false when it cannot.
    bool snapshot(const std::string& path) { return vd::snapshot(path); }

    std::vector<std::string> toasts() { return ScreenDriver::toasts(); }
    const std::vector<RecordedEvent>& events() const { return m_events; }
    vd::RecordingHttpTransport& http() { return *m_http; }
    vd::UserDefault& store() { return *vd::UserDefault::getInstance(); }
    vd::AudioEngine& audio() { return *vd::AudioEngine::getInstance(); }
    TestHost& host() { return *m_host; }
    const std::string& dataDir() const { return m_dataDir; }

private:
    std::string m_dataDir;
    std::shared_ptr<vd::RecordingHttpTransport> m_http;
    TestHost* m_host = nullptr;
    std::vector<RecordedEvent> m_events;
};
