/*
 * Factories that build custom and touch listeners under shared ownership; a new listener is
 * unregistered, with no node and priority 0, until a dispatcher takes it.
 */
#include "engine/base/EventListener.h"

namespace vd {

std::shared_ptr<EventListenerCustom> EventListenerCustom::create(const std::string& eventName,
                                                                 std::function<void(EventCustom*)> callback) {
    return std::make_shared<EventListenerCustom>(eventName, std::move(callback));
}

std::shared_ptr<EventListenerTouchOneByOne> EventListenerTouchOneByOne::create() {
    return std::make_shared<EventListenerTouchOneByOne>();
}

}  // namespace vd
