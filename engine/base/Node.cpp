/*
 * Keeps a tree of drawable nodes in which a parent holds its children by shared_ptr and a child
 * points back with a raw pointer. Transforms, opacity and colour combine along that chain. Timers
 * and actions live in the Director's Scheduler and ActionManager under the node's address; onEnter
 * resumes them and onExit pauses them. Changes to drawn state end in drawingChanged, which asks
 * the Director for a frame. Inserting a child or changing its z-order only clears a sorted flag,
 * and getChildren sorts at the next read.
 */
#include "engine/base/Node.h"

#include "engine/base/Action.h"
#include "engine/base/ActionManager.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vd {

namespace {

// Shared by all nodes so that ties in z-order sort by when they were placed.
uint64_t s_nextArrival = 1;

// Pi / 180: 90 degrees become about 1.5708 radians.
constexpr float kDegToRad = 0.017453292519943295f;

}  // namespace

std::shared_ptr<Node> Node::create() {
    return makeNode<Node>();
}

Node::Node() = default;

Node::~Node() {
    // A child that something else still holds outlives this node, so its raw parent pointer must
    // not stay behind.
    for (auto& child : m_children) {
        child->m_parent = nullptr;
    }
    Director* director = Director::getInstance();
    // The managers know this node by its bare address, and the step from scheduleUpdate captures
    // `this`; entries left here would call into a destroyed node.
    director->getActionManager()->removeAllActionsFromTarget(this);
    director->getScheduler()->unscheduleAllForTarget(this);
    director->getEventDispatcher()->removeEventListenersForTarget(this);
}

bool Node::init() {
    return true;
}

void Node::setPosition(const Vec2& position) {
    // Setting the value it already has asks for no frame, so callers may repeat a setter freely;
    // the setters below do the same.
    if (m_position == position) return;
    m_position = position;
    drawingChanged();
}

void Node::setAnchorPoint(const Vec2& anchor) {
    if (m_anchorPoint == anchor) return;
    m_anchorPoint = anchor;
    drawingChanged();
}

Vec2 Node::getAnchorPointInPoints() const {
    return {m_anchorPoint.x * m_contentSize.width, m_anchorPoint.y * m_contentSize.height};
}

void Node::setContentSize(const Size& size) {
    if (m_contentSize == size) return;
    m_contentSize = size;
    drawingChanged();
}

void Node::setScale(float scale) {
    // Both axes must match: after setScaleX(2), getScale() is already 2, yet setScale(2) still has
    // to change y.
    if (m_scaleX == scale && m_scaleY == scale) return;
    m_scaleX = scale;
    m_scaleY = scale;
    drawingChanged();
}

void Node::setScaleX(float scaleX) {
    if (m_scaleX == scaleX) return;
    m_scaleX = scaleX;
    drawingChanged();
}

void Node::setScaleY(float scaleY) {
    if (m_scaleY == scaleY) return;
    m_scaleY = scaleY;
    drawingChanged();
}

void Node::setRotation(float degrees) {
    if (m_rotation == degrees) return;
    m_rotation = degrees;
    drawingChanged();
}

void Node::setFlipYAngle(float degrees) {
    if (m_flipYAngle == degrees) return;
    m_flipYAngle = degrees;
    drawingChanged();
}

void Node::setOpacity(uint8_t opacity) {
    if (m_opacity == opacity) return;
    m_opacity = opacity;
    drawingChanged();
}

// Climbs for as long as each parent cascades; the first one that does not cuts off everything
// above it. Division truncates: 128 under a displayed 128 gives 16384 / 255 = 64. makeVisitState
// does the same sum on the way down, so the two must change together.
uint8_t Node::getDisplayedOpacity() const {
    if (m_parent && m_parent->m_cascadeOpacity) {
        return static_cast<uint8_t>(m_opacity * m_parent->getDisplayedOpacity() / 255);
    }
    return m_opacity;
}

void Node::setColor(const Color3B& color) {
    if (m_color == color) return;
    m_color = color;
    drawingChanged();
}

Color3B Node::getDisplayedColor() const {
    if (m_parent && m_parent->m_cascadeColor) {
        const Color3B p = m_parent->getDisplayedColor();
        return {static_cast<uint8_t>(m_color.r * p.r / 255), static_cast<uint8_t>(m_color.g * p.g / 255),
                static_cast<uint8_t>(m_color.b * p.b / 255)};
    }
    return m_color;
}

void Node::setVisible(bool visible) {
    if (m_visible == visible) return;
    m_visible = visible;
    drawingChanged();
}

bool Node::isVisibleInTree() const {
    for (const Node* n = this; n; n = n->m_parent) {
        if (!n->m_visible) {
            return false;
        }
    }
    return true;
}

// Has no early return for an equal z: the new arrival number moves the node behind its equals in
// the list, so it is drawn over them.
void Node::setLocalZOrder(int z) {
    m_localZOrder = z;
    m_orderOfArrival = s_nextArrival++;
    if (m_parent) {
        m_parent->m_childrenSorted = false;
    }
    drawingChanged();
}

void Node::addChild(const std::shared_ptr<Node>& child) {
    // Keeps the z-order the child already has. The null test only guards this read; insertChild
    // does the refusing.
    addChild(child, child ? child->m_localZOrder : 0);
}

void Node::addChild(const std::shared_ptr<Node>& child, int localZOrder) {
    insertChild(child, localZOrder);
}

void Node::addChild(const std::shared_ptr<Node>& child, int localZOrder, int tag) {
    // Set before the insertion, because insertChild may run the child's onEnter, which can then
    // read the tag. The name overload below follows the same order.
    if (child) {
        child->m_tag = tag;
    }
    insertChild(child, localZOrder);
}

void Node::addChild(const std::shared_ptr<Node>& child, int localZOrder, const std::string& name) {
    if (child) {
        child->m_name = name;
    }
    insertChild(child, localZOrder);
}

void Node::insertChild(const std::shared_ptr<Node>& child, int localZOrder) {
    if (!child || child.get() == this) {
        std::fprintf(stderr, "vd: addChild without a child (or of itself) is ignored\n");
        return;
    }
    if (child->m_parent) {
        std::fprintf(stderr, "vd: node \"%s\" already has a parent; addChild ignored\n", child->m_name.c_str());
        return;
    }
    // The child has no parent at this point, so it can only match the root of this tree. Linking
    // it would make upward walks such as isVisibleInTree run for ever.
    for (const Node* p = this; p; p = p->m_parent) {
        if (p == child.get()) {
            std::fprintf(stderr, "vd: addChild would make a cycle; ignored\n");
            return;
        }
    }
    child->m_parent = this;
    child->m_localZOrder = localZOrder;
    child->m_orderOfArrival = s_nextArrival++;
    m_children.push_back(child);
    m_childrenSorted = false;
    drawingChanged();
    // Comes last, so that onEnter finds the child fully linked. Under a node that is not running,
    // the child enters later, from the parent's own onEnter.
    if (m_running) {
        child->onEnter();
    }
}

void Node::detachChild(size_t index, bool cleanup) {
    // Held until the end, so that onExit and cleanup run on a live node.
    std::shared_ptr<Node> child = m_children[index];
    // onExit goes before cleanup: with m_running already false, unscheduleAllCallbacks leaves the
    // node marked as paused. The parent pointer stays set through both calls, so overrides can
    // still reach the parent.
    if (child->m_running) {
        child->onExit();
    }
    if (cleanup) {
        child->cleanup();
    }
    // onExit may have reshaped the list; find the child again.
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) {
        m_children.erase(it);
    }
    child->m_parent = nullptr;
    drawingChanged();
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child) {
        return;
    }
    // Compares addresses only, so the list need not be sorted; a node that is not a direct child
    // is silently ignored.
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i].get() == child) {
            detachChild(i, cleanup);
            return;
        }
    }
}

void Node::removeChildByTag(int tag, bool cleanup) {
    // An absent tag gives nullptr, which removeChild ignores. When several children share the tag,
    // only the first in z-order goes.
    removeChild(getChildByTag(tag), cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
    removeChild(getChildByName(name), cleanup);
}

void Node::removeAllChildren() {
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    // The list is taken out first: callbacks see a node without children, whatever they add
    // survives, and the local vector keeps the old children alive through the loop.
    auto children = std::move(m_children);
    m_children.clear();
    if (!children.empty()) drawingChanged();
    for (auto& child : children) {
        if (child->m_running) {
            child->onExit();
        }
        if (cleanup) {
            child->cleanup();
        }
        child->m_parent = nullptr;
    }
}

void Node::removeFromParent() {
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (m_parent) {
        // This may drop the last reference, so no member may be touched after the call.
        m_parent->removeChild(this, cleanup);
    }
}

// Searches in sorted order: of several children with this name, the one with the lowest z-order,
// then the earliest arrival, is returned.
Node* Node::getChildByName(const std::string& name) const {
    for (const auto& child : getChildren()) {
        if (child->m_name == name) {
            return child.get();
        }
    }
    return nullptr;
}

Node* Node::getChildByTag(int tag) const {
    for (const auto& child : getChildren()) {
        if (child->m_tag == tag) {
            return child.get();
        }
    }
    return nullptr;
}

// Const because readers trigger it; the list is mutable. Ten insertions in a row cost one sort.
// Children with (z, arrival) of (0, 5), (0, 3), (-1, 9) end up as 9, 3, 5.
void Node::sortChildren() const {
    if (m_childrenSorted) {
        return;
    }
    // (z, arrival) is unique, so an unstable sort is enough and it does not allocate.
    std::sort(m_children.begin(), m_children.end(), [](const auto& a, const auto& b) {
        return a->m_localZOrder != b->m_localZOrder ? a->m_localZOrder < b->m_localZOrder
                                                    : a->m_orderOfArrival < b->m_orderOfArrival;
    });
    m_childrenSorted = true;
}

// The reference is to the live list, so adding or removing children while looping over it breaks
// the loop. Copy it first, as onEnter and onExit do, if callbacks may do that.
const std::vector<std::shared_ptr<Node>>& Node::getChildren() const {
    sortChildren();
    return m_children;
}

void Node::onEnter() {
    // Set before the children are visited, so that a child added by a callback enters at once
    // through insertChild.
    m_running = true;
    drawingChanged();
    Director* director = Director::getInstance();
    director->getScheduler()->resumeTarget(this);
    director->getActionManager()->resumeTarget(this);
    // A copy: a child's onEnter may add or remove its siblings.
    auto children = getChildren();
    for (auto& child : children) {
        // An earlier sibling may have removed this child, or removed and added it again, in which
        // case it is already running; both are skipped.
        if (child->m_parent == this && !child->m_running) {
            child->onEnter();
        }
    }
}

void Node::onExit() {
    Director* director = Director::getInstance();
    director->getScheduler()->pauseTarget(this);
    director->getActionManager()->pauseTarget(this);
    // Cleared before the children leave, so that a child added meanwhile does not enter.
    m_running = false;
    drawingChanged();
    auto children = getChildren();
    for (auto& child : children) {
        if (child->m_parent == this && child->m_running) {
            child->onExit();
        }
    }
}

void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    auto children = m_children;
    for (auto& child : children) {
        child->cleanup();
    }
}

void Node::drawingChanged() const {
    Director::getInstance()->setNeedsRedraw();
}

// The pause lasts until resume or the next onEnter, which resumes without asking who paused the
// node.
void Node::pause() {
    Director* director = Director::getInstance();
    director->getScheduler()->pauseTarget(this);
    director->getActionManager()->pauseTarget(this);
}

void Node::resume() {
    Director* director = Director::getInstance();
    director->getScheduler()->resumeTarget(this);
    director->getActionManager()->resumeTarget(this);
}

AffineTransform Node::nodeToParentTransform() const {
    const float rad = m_rotation * kDegToRad;
    const float cosR = std::cos(rad);
    const float sinR = std::sin(rad);
    // The flip squashes x around the anchor before the rotation.
    float squash = m_flipYAngle == 0.0f ? 1.0f : std::cos(m_flipYAngle * kDegToRad);
    if (std::fabs(squash) < 1e-6f) {
        squash = 0.0f;  // edge-on at 90 degrees: flat, not a sliver that still takes touches
    }
    const float sx = m_scaleX * squash;
    const float sy = m_scaleY;
    AffineTransform t;
    t.a = sx * cosR;
    t.b = -sx * sinR;
    t.c = sy * sinR;
    t.d = sy * cosR;
    const Vec2 anchor = getAnchorPointInPoints();
    // Chosen so that the anchor lands on the position. A 100 x 50 node with anchor (0.5, 0.5),
    // scale 2 and position (200, 100) has its anchor at (50, 25), so tx = 200 - 100 = 100 and ty =
    // 100 - 50 = 50.
    t.tx = m_position.x - (t.a * anchor.x + t.c * anchor.y);
    t.ty = m_position.y - (t.b * anchor.x + t.d * anchor.y);
    return t;
}

AffineTransform Node::parentToNodeTransform() const {
    AffineTransform inv;
    if (!nodeToParentTransform().invert(inv)) {
        // A node scaled to zero has no inverse; the zero transform sends every point to (0, 0)
        // instead.
        inv = AffineTransform{0, 0, 0, 0, 0, 0};
    }
    return inv;
}

AffineTransform Node::nodeToWorldTransform() const {
    AffineTransform t = nodeToParentTransform();
    for (const Node* p = m_parent; p; p = p->m_parent) {
        // Ancestors multiply from the left, so the node's own transform applies first and the
        // root's last.
        t = p->nodeToParentTransform() * t;
    }
    return t;
}

AffineTransform Node::worldToNodeTransform() const {
    AffineTransform inv;
    if (!nodeToWorldTransform().invert(inv)) {
        inv = AffineTransform{0, 0, 0, 0, 0, 0};
    }
    return inv;
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
    return worldToNodeTransform().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
    return nodeToWorldTransform().apply(nodePoint);
}

Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const {
    return convertToNodeSpace(worldPoint) - getAnchorPointInPoints();
}

Rect Node::getBoundingBox() const {
    return nodeToParentTransform().apply(Rect(0, 0, m_contentSize.width, m_contentSize.height));
}

bool Node::hitTest(const Vec2& worldPoint) const {
    AffineTransform inv;
    // Does not go through worldToNodeTransform: its zero fallback would give (0, 0), which lies on
    // the rectangle, and a flattened node would take every touch.
    if (!nodeToWorldTransform().invert(inv)) {
        return false;
    }
    return Rect(0, 0, m_contentSize.width, m_contentSize.height).containsPoint(inv.apply(worldPoint));
}

Action* Node::runAction(std::shared_ptr<Action> action) {
    // Taken before the move empties `action`. A node that is not running hands the action over
    // paused, and onEnter starts it.
    Action* raw = action.get();
    Director::getInstance()->getActionManager()->addAction(std::move(action), this, !m_running);
    return raw;
}

void Node::stopAction(Action* action) {
    Director::getInstance()->getActionManager()->removeAction(action);
}

void Node::stopActionByTag(int tag) {
    Director::getInstance()->getActionManager()->removeActionByTag(tag, this);
}

void Node::stopAllActions() {
    Director::getInstance()->getActionManager()->removeAllActionsFromTarget(this);
}

Action* Node::getActionByTag(int tag) const {
    return Director::getInstance()->getActionManager()->getActionByTag(tag, this);
}

size_t Node::getNumberOfRunningActions() const {
    return Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(this);
}

void Node::schedule(std::function<void(float)> callback, float interval, const std::string& key) {
    schedule(std::move(callback), interval, kRepeatForever, 0.0f, key);
}

void Node::schedule(std::function<void(float)> callback, float interval, unsigned int repeat, float delay,
                    const std::string& key) {
    Director::getInstance()->getScheduler()->schedule(std::move(callback), this, interval, repeat, delay,
                                                      !m_running, key);
}

void Node::scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key) {
    // Repeat 0 means one call, so the interval never matters. With delay 0 the call still waits
    // for a scheduler tick.
    schedule(std::move(callback), 0.0f, 0, delay, key);
}

void Node::unschedule(const std::string& key) {
    Director::getInstance()->getScheduler()->unschedule(key, this);
}

void Node::unscheduleAllCallbacks() {
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    if (!m_running) {
        // Forgetting the target also forgot that it is paused.
        Director::getInstance()->getScheduler()->pauseTarget(this);
    }
}

bool Node::isScheduled(const std::string& key) const {
    // The scheduler only compares the address, so dropping const changes nothing in the node.
    return Director::getInstance()->getScheduler()->isScheduled(key, const_cast<Node*>(this));
}

void Node::scheduleUpdate() {
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority) {
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    // The lambda calls the virtual `update`, so overrides run. The scheduler drops an earlier step
    // of the same target, so calling this twice still gives one update per frame.
    scheduler->scheduleUpdate(this, priority, [this](float dt) { update(dt); });
    // The scheduler's scheduleUpdate takes no paused argument, unlike schedule, so the pause is
    // set separately.
    if (!m_running) {
        scheduler->pauseTarget(this);
    }
}

void Node::unscheduleUpdate() {
    Director::getInstance()->getScheduler()->unscheduleUpdate(this);
}

void Node::update(float /*dt*/) {}

void Node::setDisplayFrame(const std::string& /*path*/) {}

// Builds on the parent's finished state instead of climbing the ancestors, so a traversal does a
// fixed amount of work per node.
VisitState Node::makeVisitState(const VisitState& parent) const {
    VisitState state;
    state.world = parent.world * nodeToParentTransform();
    state.opacity = m_opacity;
    state.color = m_color;
    if (m_parent && m_parent->m_cascadeOpacity) {
        state.opacity = static_cast<uint8_t>(m_opacity * parent.opacity / 255);
    }
    if (m_parent && m_parent->m_cascadeColor) {
        state.color = {static_cast<uint8_t>(m_color.r * parent.color.r / 255),
                       static_cast<uint8_t>(m_color.g * parent.color.g / 255),
                       static_cast<uint8_t>(m_color.b * parent.color.b / 255)};
    }
    return state;
}

// Picks one half of the sorted list: with z-orders -1, 0 and 2, the negative pass visits -1 and
// the other 0 and 2. Children are not held or copied, so a visitor must not add or remove any
// during the walk.
void Node::visitChildren(NodeVisitor& visitor, const VisitState& self, bool negative) {
    const auto& children = getChildren();
    for (size_t i = 0; i < children.size(); ++i) {
        Node* child = children[i].get();
        if ((child->m_localZOrder < 0) == negative) {
            child->visit(visitor, self);
        }
    }
}

void Node::visit(NodeVisitor& visitor, const VisitState& parent) {
    if (!m_visible) {
        return;
    }
    const VisitState self = makeVisitState(parent);
    // A refused node gets no endNode either, so a visitor that pushes state here must do so only
    // when it returns true.
    if (!visitor.beginNode(*this, self)) {
        return;
    }
    visitChildren(visitor, self, true);
    visitor.drawNode(*this, self);
    visitChildren(visitor, self, false);
    visitor.endNode(*this, self);
}

// Gathers the inherited state by climbing the real ancestors, so the subtree comes out where and
// how it appears in the scene. Their visibility is not checked: a visible node under a hidden
// parent is still walked.
void Node::visit(NodeVisitor& visitor) {
    VisitState root;
    if (m_parent) {
        root.world = m_parent->nodeToWorldTransform();
        root.opacity = m_parent->getDisplayedOpacity();
        root.color = m_parent->getDisplayedColor();
    }
    visit(visitor, root);
}

// Goes deep before wide: a match inside the first child wins over a match that is itself the
// second child.
Node* seekNodeByName(Node* root, const std::string& name) {
    if (!root) {
        return nullptr;
    }
    if (root->getName() == name) {
        return root;
    }
    for (const auto& child : root->getChildren()) {
        if (Node* found = seekNodeByName(child.get(), name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace vd
