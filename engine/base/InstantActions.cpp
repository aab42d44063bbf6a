/*
 * Actions whose update does its whole work at once and ignores the time passed in: one calls a
 * stored function, the other detaches its target.
 */
#include "engine/base/InstantActions.h"

#include "engine/base/Node.h"

namespace vd {

std::shared_ptr<CallFunc> CallFunc::create(std::function<void()> func) {
    // An empty guard locks to null just like an expired one, so the false flag is what tells
    // update to make the call anyway.
    return std::make_shared<CallFunc>(std::weak_ptr<Node>(), false, std::move(func));
}

std::shared_ptr<CallFunc> CallFunc::create(std::weak_ptr<Node> guard, std::function<void()> func) {
    return std::make_shared<CallFunc>(std::move(guard), true, std::move(func));
}

void CallFunc::update(float /*t*/) {
    if (!m_func) {
        return;
    }
    if (!m_guarded) {
        m_func();
        return;
    }
    if (auto alive = m_guard.lock()) {
        m_func();
    }
}

std::shared_ptr<Action> CallFunc::clone() const {
    return std::make_shared<CallFunc>(m_guard, m_guarded, m_func);
}

std::shared_ptr<RemoveSelf> RemoveSelf::create() {
    return std::make_shared<RemoveSelf>();
}

void RemoveSelf::update(float /*t*/) {
    if (m_target) {
        m_target->removeFromParent();
    }
}

std::shared_ptr<Action> RemoveSelf::clone() const {
    return create();
}

}  // namespace vd
