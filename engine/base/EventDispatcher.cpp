/*
 * Delivers named events to custom listeners by priority and touches to node listeners from the
 * topmost node down. Callbacks may add or remove listeners at any time, so m_depth counts the
 * deliveries under way: meanwhile additions wait in m_pending and removals only clear a flag,
 * until flush brings the lists up to date. A listener that accepts the start of a touch gets a
 * claim, and later phases of that touch go to its claimers alone. Touches that nobody claims are
 * forgotten at once.
 */
#include "engine/base/EventDispatcher.h"

#include "engine/base/Director.h"
#include "engine/base/Event.h"
#include "engine/base/Node.h"
#include "engine/base/Scene.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

namespace vd {

EventDispatcher::EventDispatcher() = default;
EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::addEventListenerWithSceneGraphPriority(const std::shared_ptr<EventListener>& listener,
                                                             Node* node) {
    if (!listener || !node || listener->getType() != EventListener::Type::TouchOneByOne) {
        std::fprintf(stderr, "vd: a scene graph listener needs a touch listener and a node; ignored\n");
        return;
    }
    // Kept as a plain pointer that touch delivery follows, so the listener must be removed, for
    // example by removeEventListenersForTarget, before the node is destroyed.
    listener->m_node = node;
    listener->m_priority = 0;
    addListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(const std::shared_ptr<EventListener>& listener,
                                                        int fixedPriority, Node* owner) {
    if (!listener || listener->getType() != EventListener::Type::Custom) {
        std::fprintf(stderr, "vd: a fixed priority listener must be a custom listener; ignored\n");
        return;
    }
    listener->m_node = owner;
    listener->m_priority = fixedPriority;
    addListener(listener);
}

std::shared_ptr<EventListenerCustom> EventDispatcher::addCustomEventListener(
    const std::string& eventName, std::function<void(EventCustom*)> callback, Node* owner) {
    auto listener = EventListenerCustom::create(eventName, std::move(callback));
    addEventListenerWithFixedPriority(listener, 1, owner);
    return listener;
}

void EventDispatcher::addListener(const std::shared_ptr<EventListener>& listener) {
    if (listener->m_registered) {
        std::fprintf(stderr, "vd: a listener was added twice; the second add is ignored\n");
        return;
    }
    listener->m_registered = true;
    // Numbered when added and not when inserted, so a listener that waits in m_pending still sorts
    // by the time of its add.
    listener->m_order = m_nextOrder++;
    if (m_depth > 0) {
        m_pending.push_back(listener);
    } else {
        insertSorted(listener);
    }
}

void EventDispatcher::insertSorted(const std::shared_ptr<EventListener>& listener) {
    if (listener->getType() == EventListener::Type::TouchOneByOne) {
        // Touch listeners need no sorting here, as their order depends on the node tree and is
        // worked out for each new touch.
        m_touch.push_back(std::static_pointer_cast<EventListenerTouchOneByOne>(listener));
        return;
    }
    // Lower priorities come first and equal ones keep the order of adding: with priorities -1, 1,
    // 1 in the list, a new 1 goes to the end.
    auto pos = std::upper_bound(m_fixed.begin(), m_fixed.end(), listener,
                                [](const std::shared_ptr<EventListener>& a, const std::shared_ptr<EventListener>& b) {
                                    return a->m_priority != b->m_priority ? a->m_priority < b->m_priority
                                                                          : a->m_order < b->m_order;
                                });
    m_fixed.insert(pos, listener);
}

// Only marks the listener. The lists keep their shape until flush, so callers may go on iterating
// over them, and a delivery under way sees the flag and passes the listener over.
void EventDispatcher::unregister(EventListener* listener) {
    if (listener && listener->m_registered) {
        listener->m_registered = false;
        m_dirty = true;
    }
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    unregister(listener);
    flush();
}

void EventDispatcher::removeCustomEventListeners(const std::string& eventName) {
    for (auto* list : {&m_fixed, &m_pending}) {
        for (auto& l : *list) {
            // m_pending can hold touch listeners too, so the type is tested before the cast.
            if (l->getType() == EventListener::Type::Custom &&
                static_cast<EventListenerCustom*>(l.get())->getEventName() == eventName) {
                unregister(l.get());
            }
        }
    }
    flush();
}

void EventDispatcher::removeEventListenersForTarget(Node* node) {
    for (auto* list : {&m_fixed, &m_pending}) {
        for (auto& l : *list) {
            // A null node matches the custom listeners that were added with no owner.
            if (l->m_node == node) {
                unregister(l.get());
            }
        }
    }
    for (auto& l : m_touch) {
        if (l->m_node == node) {
            unregister(l.get());
        }
    }
    flush();
}

void EventDispatcher::removeAllEventListeners() {
    for (auto* list : {&m_fixed, &m_pending}) {
        for (auto& l : *list) {
            unregister(l.get());
        }
    }
    for (auto& l : m_touch) {
        unregister(l.get());
    }
    // The touches end without a cancel callback; their claims are dropped by flush, since the
    // listeners are now unregistered.
    m_touches.clear();
    flush();
}

size_t EventDispatcher::countCustomEventListeners(const std::string& eventName) const {
    size_t n = 0;
    for (const auto* list : {&m_fixed, &m_pending}) {
        for (const auto& l : *list) {
            // Listeners still waiting in m_pending count at once, and removed ones stop counting
            // even before flush has erased them.
            if (l->m_registered && l->getType() == EventListener::Type::Custom &&
                static_cast<const EventListenerCustom*>(l.get())->getEventName() == eventName) {
                ++n;
            }
        }
    }
    return n;
}

void EventDispatcher::flush() {
    // An outer delivery is still walking the lists; it calls flush itself when it is done.
    if (m_depth > 0) {
        return;
    }
    // Destroying listeners can remove or add others, so the pass repeats until nothing is left to
    // do.
    while (m_dirty || !m_pending.empty()) {
        m_dirty = false;
        // Released listeners are destroyed only after the lists are consistent again, since
        // their callbacks may own nodes whose destructors come back here.
        std::vector<std::shared_ptr<EventListener>> released;
        auto dropUnregistered = [&released](auto& list) {
            // Survivors keep their order, and the tail still holds the real listeners; remove_if
            // would leave unspecified values there and `released` could not take them over.
            auto split = std::stable_partition(list.begin(), list.end(),
                                               [](const auto& l) { return l->m_registered; });
            for (auto it = split; it != list.end(); ++it) {
                released.push_back(*it);
            }
            list.erase(split, list.end());
        };
        dropUnregistered(m_fixed);
        dropUnregistered(m_touch);
        m_claims.erase(std::remove_if(m_claims.begin(), m_claims.end(),
                                      [](const Claim& c) { return !c.listener->m_registered; }),
                       m_claims.end());
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto& l : pending) {
            if (l->m_registered) {
                insertSorted(l);
            } else {
                released.push_back(l);
            }
        }
        // Drops the extra references, so that `released` decides when the removed listeners go.
        pending.clear();
        // While the depth is raised, a nested flush returns at once and new listeners go to
        // m_pending; the next round of the loop picks both up.
        ++m_depth;
        released.clear();
        --m_depth;
    }
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, const std::string* userData) {
    // A null pointer means no text at all, while an empty string still counts as user data.
    if (userData) {
        EventCustom event(eventName, *userData);
        dispatchEvent(event);
    } else {
        EventCustom event(eventName);
        dispatchEvent(event);
    }
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, const std::string& userData) {
    dispatchCustomEvent(eventName, &userData);
}

void EventDispatcher::dispatchEvent(EventCustom& event) {
    if (!m_enabled) {
        return;
    }
    ++m_depth;
    // The list is not reshaped while m_depth > 0: additions wait in m_pending.
    const size_t count = m_fixed.size();
    for (size_t i = 0; i < count && !event.isStopped(); ++i) {
        // The plain pointer stays valid through the callback, because m_fixed keeps its reference
        // until the depth is back to 0.
        EventListener* l = m_fixed[i].get();
        // Tested again for each listener, since an earlier callback of this event may have removed
        // or disabled it.
        if (!l->m_registered || !l->m_enabled || l->getType() != EventListener::Type::Custom) {
            continue;
        }
        auto* custom = static_cast<EventListenerCustom*>(l);
        if (custom->m_eventName != event.getEventName() || !custom->m_callback) {
            continue;
        }
        event.setCurrentTarget(l->m_node);
        custom->m_callback(&event);
    }
    --m_depth;
    // Takes effect only in the outermost delivery; a nested one leaves the lists to its caller.
    flush();
}

bool EventDispatcher::touchesBlocked() const {
    Director* director = Director::getInstance();
    return !m_enabled || director->getRunningScene() == nullptr || director->isInTransition();
}

Touch* EventDispatcher::findTouch(int touchId) {
    for (auto& t : m_touches) {
        if (t.touch.getId() == touchId) {
            return &t.touch;
        }
    }
    return nullptr;
}

void EventDispatcher::forgetTouch(int touchId) {
    m_touches.erase(std::remove_if(m_touches.begin(), m_touches.end(),
                                   [touchId](const ActiveTouch& t) { return t.touch.getId() == touchId; }),
                    m_touches.end());
    // Claims go together with the touch, so a later touch with the same id does not reach the old
    // claimers.
    m_claims.erase(std::remove_if(m_claims.begin(), m_claims.end(),
                                  [touchId](const Claim& c) { return c.touchId == touchId; }),
                   m_claims.end());
}

void EventDispatcher::collectTouchOrder(Node* node, std::vector<Node*>& out) const {
    // Hides the whole subtree from touches, not just this node.
    if (!node->isVisible()) {
        return;
    }
    const auto& children = node->getChildren();
    size_t i = 0;
    // Builds the order from back to front: children with z -1, 0 and 2 give child -1, the node,
    // child 0, child 2. Stopping at the first z that is not negative requires the children to be
    // sorted by z.
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) {
        collectTouchOrder(children[i].get(), out);
    }
    out.push_back(node);
    for (; i < children.size(); ++i) {
        collectTouchOrder(children[i].get(), out);
    }
}

void EventDispatcher::deliverToClaims(TouchPhase phase, Touch& touch) {
    // Handlers may change m_claims, for instance by starting a scene change that cancels all
    // touches, so the targets are copied first. The shared pointers also keep the listeners alive
    // during the calls.
    std::vector<std::shared_ptr<EventListenerTouchOneByOne>> targets;
    for (const auto& c : m_claims) {
        if (c.touchId == touch.getId()) {
            targets.push_back(c.listener);
        }
    }
    EventTouch event(phase, &touch);
    ++m_depth;
    for (const auto& l : targets) {
        // Registration is tested first, because the node of an unregistered listener may be gone
        // already.
        if (!l->m_registered || !l->m_enabled || !l->m_node->isRunning()) {
            continue;
        }
        const auto& handler = phase == TouchPhase::Moved   ? l->onTouchMoved
                              : phase == TouchPhase::Ended ? l->onTouchEnded
                                                           : l->onTouchCancelled;
        if (handler) {
            event.setCurrentTarget(l->m_node);
            handler(&touch, &event);
        }
        // Ends this event for the remaining claimers but leaves their claims in place.
        if (event.isStopped()) {
            break;
        }
    }
    --m_depth;
    flush();
}

void EventDispatcher::dispatchTouch(TouchPhase phase, int touchId, const Vec2& location) {
    if (touchesBlocked()) {
        return;
    }
    if (phase != TouchPhase::Began) {
        Touch* touch = findTouch(touchId);
        // Either the touch was never seen to begin or nobody claimed it, so there is no one to
        // tell.
        if (!touch) {
            return;
        }
        touch->moveTo(location);
        // A handler may add or drop touches and so invalidate the pointer into m_touches; the
        // handlers get a copy, and the touch is looked up again before anything is written back.
        Touch copy = *touch;
        deliverToClaims(phase, copy);
        if (phase == TouchPhase::Moved) {
            if (Touch* still = findTouch(touchId)) {
                *still = copy;
            }
        } else {
            forgetTouch(touchId);
        }
        return;
    }

    if (findTouch(touchId)) {
        // A began without an end for the same finger: the old touch is over.
        dispatchTouch(TouchPhase::Cancelled, touchId, location);
    }
    m_touches.push_back(ActiveTouch{Touch(touchId, location)});

    std::vector<Node*> order;
    collectTouchOrder(Director::getInstance()->getRunningScene(), order);
    // A higher rank means drawn later and so closer to the front. Nodes outside the running scene
    // or under a hidden parent get no rank, and their listeners are left out.
    std::unordered_map<const Node*, size_t> rank;
    for (size_t i = 0; i < order.size(); ++i) {
        rank.emplace(order[i], i);
    }
    // Gathered before the first callback, so changes that handlers make to the tree do not alter
    // who is asked; the shared pointers keep the listeners alive.
    std::vector<std::pair<size_t, std::shared_ptr<EventListenerTouchOneByOne>>> candidates;
    for (const auto& l : m_touch) {
        if (!l->m_registered || !l->m_enabled || !l->onTouchBegan || !l->m_node->isRunning() ||
            !l->m_node->isVisibleInTree()) {
            continue;
        }
        auto it = rank.find(l->m_node);
        if (it != rank.end()) {
            candidates.emplace_back(it->second, l);
        }
    }
    // Topmost first; listeners of one node keep the order they were added in.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    Touch touch(touchId, location);
    EventTouch event(TouchPhase::Began, &touch);
    ++m_depth;
    for (const auto& candidate : candidates) {
        const auto& l = candidate.second;
        // A listener asked earlier may have removed or disabled this one since the list was made.
        if (!l->m_registered || !l->m_enabled) {
            continue;
        }
        event.setCurrentTarget(l->m_node);
        if (l->onTouchBegan(&touch, &event)) {
            m_claims.push_back(Claim{touchId, l});
            // A claimer that does not swallow lets the listeners behind it claim the same touch
            // too.
            if (l->isSwallowTouches()) {
                break;
            }
        }
        if (event.isStopped()) {
            break;
        }
    }
    --m_depth;
    flush();
    // Checked after flush, which drops the claims of listeners that were removed during the
    // callbacks.
    const bool claimed = std::any_of(m_claims.begin(), m_claims.end(),
                                     [touchId](const Claim& c) { return c.touchId == touchId; });
    if (!claimed) {
        // Later phases then find no touch and return early.
        forgetTouch(touchId);
    }
}

void EventDispatcher::cancelAllTouches() {
    // Takes the front touch anew each time because handlers may change the list. Going straight to
    // deliverToClaims avoids the check in dispatchTouch, so the cancel arrives even while
    // dispatching is disabled.
    while (!m_touches.empty()) {
        Touch touch = m_touches.front().touch;
        deliverToClaims(TouchPhase::Cancelled, touch);
        forgetTouch(touch.getId());
    }
}

}  // namespace vd
