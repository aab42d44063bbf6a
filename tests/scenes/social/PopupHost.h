#pragma once

#include <memory>

#include "engine/base/Director.h"
#include "engine/base/Scene.h"

// Runs a pop-up alone in a fresh scene, placed as its opener places it, so that a test can
// drive it without building the screen that opens it. Tick once before touching it.
template <class T>
T* runPopup(const std::shared_ptr<T>& popup) {
    if (!popup) return nullptr;
    auto scene = vd::Scene::create();
    const vd::Size win = vd::Director::getInstance()->getWinSize();
    popup->setPosition(win.width / 2 - 320, win.height / 2 - 568);
    scene->addChild(popup, 100);
    auto* director = vd::Director::getInstance();
    // A replaced scene leaves at the end of the next tick; the caller ticks.
    if (director->getRunningScene()) {
        director->replaceScene(scene);
    } else {
        director->runWithScene(scene);
    }
    return popup.get();
}
