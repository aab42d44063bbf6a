#pragma once

#include "engine/base/Action.h"

#include <functional>
#include <memory>

namespace vd {

class Node;

/// Calls a function when reached.
class CallFunc : public ActionInstant {
public:
    static std::shared_ptr<CallFunc> create(std::function<void()> func);
    /// The call is dropped when `guard` is gone by then, so a callback into a screen that has
    /// been destroyed never runs. The guard is held for the length of the call.
    static std::shared_ptr<CallFunc> create(std::weak_ptr<Node> guard, std::function<void()> func);

    CallFunc(std::weak_ptr<Node> guard, bool guarded, std::function<void()> func)
        : m_guard(std::move(guard)), m_guarded(guarded), m_func(std::move(func)) {}
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;

private:
    std::weak_ptr<Node> m_guard;
    bool m_guarded;
    std::function<void()> m_func;
};

/// Removes the target from its parent, with cleanup.
class RemoveSelf : public ActionInstant {
public:
    static std::shared_ptr<RemoveSelf> create();
    void update(float t) override;
    std::shared_ptr<Action> clone() const override;
};

}  // namespace vd
