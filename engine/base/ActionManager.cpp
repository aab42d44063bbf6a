/*
 * Keeps running actions in one list, steps them in the order they were added and releases them
 * when they are done or removed. Removal has two stages: kill only marks an entry, and collect
 * later compacts the list, then stops and releases the actions. While update or collect is at
 * work, nested removals just leave marks, so indexes stay valid; the outer call clears them away
 * afterwards.
 */
#include "engine/base/ActionManager.h"

#include "engine/base/Node.h"

#include <cstdio>

namespace vd {

ActionManager::ActionManager() {
    m_entries.reserve(256);
    m_dead.reserve(64);
}

ActionManager::~ActionManager() = default;

void ActionManager::addAction(std::shared_ptr<Action> action, Node* target, bool paused) {
    if (!action || !target) {
        std::fprintf(stderr, "vd: runAction without an action or a target is ignored\n");
        return;
    }
    for (const auto& e : m_entries) {
        if (!e.dead && e.action == action) {
            std::fprintf(stderr, "vd: an action that is already running was run again; ignored\n");
            return;
        }
    }
    // Start values are taken even when the entry is added paused; pausing only holds back the
    // steps.
    action->startWithTarget(target);
    Entry entry;
    entry.target = target;
    entry.action = std::move(action);
    entry.paused = paused;
    m_entries.push_back(std::move(entry));
}

void ActionManager::kill(Entry& entry) {
    if (!entry.dead) {
        entry.dead = true;
        m_hasDead = true;
    }
}

void ActionManager::removeAction(Action* action) {
    for (auto& e : m_entries) {
        if (e.action.get() == action) {
            kill(e);
        }
    }
    collect();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    for (auto& e : m_entries) {
        if (!e.dead && e.target == target && e.action->getTag() == tag) {
            kill(e);
            // Only the earliest added match ends; others with the same tag go on running.
            break;
        }
    }
    collect();
}

// Entries hold the node as a plain pointer that update dereferences, so a node's entries must be
// removed before the node is gone.
void ActionManager::removeAllActionsFromTarget(Node* target) {
    for (auto& e : m_entries) {
        if (e.target == target) {
            kill(e);
        }
    }
    collect();
}

void ActionManager::removeAllActions() {
    for (auto& e : m_entries) {
        kill(e);
    }
    collect();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    for (const auto& e : m_entries) {
        if (!e.dead && e.target == target && e.action->getTag() == tag) {
            return e.action.get();
        }
    }
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    size_t n = 0;
    for (const auto& e : m_entries) {
        if (!e.dead && e.target == target) {
            ++n;
        }
    }
    return n;
}

size_t ActionManager::getNumberOfRunningActions() const {
    size_t n = 0;
    for (const auto& e : m_entries) {
        n += e.dead ? 0 : 1;
    }
    return n;
}

void ActionManager::pauseTarget(Node* target) {
    for (auto& e : m_entries) {
        if (e.target == target) {
            e.paused = true;
        }
    }
}

void ActionManager::resumeTarget(Node* target) {
    for (auto& e : m_entries) {
        if (e.target == target) {
            e.paused = false;
        }
    }
}

void ActionManager::update(float dt) {
    m_updating = true;
    // Fixed before the loop, so entries added by a step are first stepped in the next update.
    const size_t count = m_entries.size();
    for (size_t i = 0; i < count; ++i) {
        if (m_entries[i].dead || m_entries[i].paused) {
            continue;
        }
        // Copies, because a step may add entries (moving the vector) or release the last
        // owner of the target (a RemoveSelf): both stay alive until the step returns.
        std::shared_ptr<Action> action = m_entries[i].action;
        std::shared_ptr<Node> keepTarget = m_entries[i].target->weak_from_this().lock();
        action->step(dt);
        if (action->isDone()) {
            // Indexed afresh because the step may have moved the vector. If the step already
            // removed this action, kill changes nothing.
            kill(m_entries[i]);
        }
    }
    m_updating = false;
    collect();
}

void ActionManager::collect() {
    if (m_updating || m_collecting || !m_hasDead) {
        return;
    }
    m_collecting = true;
    // Repeats because stopping or releasing actions may mark further entries. The flag is cleared
    // at the start of each round so that such marks are noticed.
    while (m_hasDead) {
        m_hasDead = false;
        size_t kept = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].dead) {
                // Moved aside instead of released here, since a destructor could call back into
                // the manager while the list is half compacted.
                m_dead.push_back(std::move(m_entries[i].action));
            } else {
                if (kept != i) {
                    // Keeps the order of the survivors: with the second of three entries dead, the
                    // third moves from index 2 to 1 and kept ends at 2.
                    m_entries[kept] = std::move(m_entries[i]);
                }
                ++kept;
            }
        }
        m_entries.resize(kept);
        // Stopping and releasing can destroy nodes, whose removals only mark entries meanwhile.
        m_updating = true;
        for (auto& action : m_dead) {
            // A null target means that stop has already run, so it is not called twice.
            if (action->getTarget()) {
                action->stop();
            }
        }
        m_dead.clear();
        m_updating = false;
    }
    m_collecting = false;
}

}  // namespace vd
