#pragma once

#include "engine/base/Action.h"

#include <memory>
#include <vector>

namespace vd {

class Node;

/// Owns running actions and steps them once per tick (Director::tick). Actions are kept per
/// target node; removing a node's actions during a tick is safe, and an action added during
/// the actions phase is first stepped in the next tick. Main thread only.
class ActionManager {
public:
    ActionManager();
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    /// Starts `action` on `target` at once (start values are taken now). An action that is
    /// already running is refused with a log line.
    void addAction(std::shared_ptr<Action> action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAllActions();
    Action* getActionByTag(int tag, const Node* target) const;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    size_t getNumberOfRunningActions() const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);

    void update(float dt);

private:
    struct Entry {
        Node* target = nullptr;
        std::shared_ptr<Action> action;
        bool paused = false;
        bool dead = false;
    };

    void kill(Entry& entry);
    void collect();

    std::vector<Entry> m_entries;
    std::vector<std::shared_ptr<Action>> m_dead;
    bool m_updating = false;
    bool m_collecting = false;
    bool m_hasDead = false;
};

}  // namespace vd
