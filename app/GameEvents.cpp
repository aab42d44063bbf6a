/*
 * Sends named events, showing each to the optional observer before the engine's dispatcher
 * delivers it.
 */
#include "app/GameEvents.h"

#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"

namespace GameEvents {
namespace {
// Built on first use, so an observer can be set even during static initialisation.
Observer& observer() {
    static Observer s_observer;
    return s_observer;
}
}  // namespace

void dispatch(const std::string& name) {
    if (observer()) observer()(name, nullptr);
    vd::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(name);
}

void dispatch(const std::string& name, const std::string& payload) {
    // The observer gets a pointer to the caller's string and must copy the text to keep it.
    if (observer()) observer()(name, &payload);
    vd::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(name, payload);
}

void setObserver(Observer o) { observer() = std::move(o); }

}  // namespace GameEvents
