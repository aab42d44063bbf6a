/*
 * Creates a root node whose content size is the window's at creation.
 */
#include "engine/base/Scene.h"

#include "engine/base/Director.h"

namespace vd {

std::shared_ptr<Scene> Scene::create() {
    return makeNode<Scene>();
}

bool Scene::init() {
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

}  // namespace vd
