/*
 * Creates a layer whose init takes the Director's window size as content size.
 */
#include "engine/base/Layer.h"

#include "engine/base/Director.h"

namespace vd {

std::shared_ptr<Layer> Layer::create() {
    return makeNode<Layer>();
}

bool Layer::init() {
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

}  // namespace vd
