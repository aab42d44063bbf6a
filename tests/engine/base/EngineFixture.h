#pragma once

#include "engine/base/Director.h"
#include "engine/base/Node.h"
#include "engine/base/Scene.h"

#include <gtest/gtest.h>

#include <memory>

/// A fresh engine with a running scene; ticks on virtual time.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        vd::Director::getInstance()->reset();
        m_scene = vd::Scene::create();
        vd::Director::getInstance()->runWithScene(m_scene);
    }

    void TearDown() override {
        m_scene.reset();
        vd::Director::getInstance()->reset();
    }

    static void tick(int frames = 1, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < frames; ++i) {
            vd::Director::getInstance()->tick(dt);
        }
    }

    /// A plain node added to the running scene.
    std::shared_ptr<vd::Node> addNode(float w = 0, float h = 0) {
        auto n = vd::Node::create();
        n->setContentSize(vd::Size(w, h));
        m_scene->addChild(n);
        return n;
    }

    std::shared_ptr<vd::Scene> m_scene;
};
