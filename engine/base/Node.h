#pragma once

#include "engine/base/AffineTransform.h"
#include "engine/base/Geometry.h"
#include "engine/base/NodeVisitor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vd {

class Action;

inline constexpr int kInvalidTag = -1;

/// A node of the scene graph. Nodes live in std::shared_ptr: a parent owns its children and a
/// removed node dies when nothing else holds it. All methods run on the main thread.
///
/// A node's timers, actions and touch listeners work only while the node is running, that is
/// attached to the running scene (between onEnter and onExit); anything scheduled earlier waits
/// until then. They all end when the node is cleaned up or destroyed.
class Node : public std::enable_shared_from_this<Node> {
public:
    static std::shared_ptr<Node> create();

    Node();
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    /// Called once by `create`; false means the object is discarded.
    virtual bool init();

    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    void setTag(int tag) { m_tag = tag; }
    int getTag() const { return m_tag; }

    virtual void setPosition(const Vec2& position);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return m_position; }
    void setPositionX(float x) { setPosition(Vec2(x, m_position.y)); }
    void setPositionY(float y) { setPosition(Vec2(m_position.x, y)); }
    float getPositionX() const { return m_position.x; }
    float getPositionY() const { return m_position.y; }

    /// Fraction of the content size that sits at the position; (0, 0) for a plain node.
    virtual void setAnchorPoint(const Vec2& anchor);
    const Vec2& getAnchorPoint() const { return m_anchorPoint; }
    /// The anchor in the node's own space (anchor x content size).
    Vec2 getAnchorPointInPoints() const;

    virtual void setContentSize(const Size& size);
    const Size& getContentSize() const { return m_contentSize; }

    virtual void setScale(float scale);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    /// The x scale; meant for nodes scaled uniformly.
    float getScale() const { return m_scaleX; }
    float getScaleX() const { return m_scaleX; }
    float getScaleY() const { return m_scaleY; }

    /// Degrees, clockwise on screen.
    virtual void setRotation(float degrees);
    float getRotation() const { return m_rotation; }

    /// Angle of a turn about the vertical axis through the anchor, in degrees. It is drawn as
    /// a horizontal squash by cos(angle), which is what a flip looks like from the front.
    virtual void setFlipYAngle(float degrees);
    float getFlipYAngle() const { return m_flipYAngle; }

    virtual void setOpacity(uint8_t opacity);
    uint8_t getOpacity() const { return m_opacity; }
    /// Own opacity times that of every cascading ancestor chain above it.
    uint8_t getDisplayedOpacity() const;
    /// When on, children are drawn with this node's displayed opacity multiplied in.
    virtual void setCascadeOpacityEnabled(bool enabled) {
        m_cascadeOpacity = enabled;
        drawingChanged();
    }
    bool isCascadeOpacityEnabled() const { return m_cascadeOpacity; }

    virtual void setColor(const Color3B& color);
    const Color3B& getColor() const { return m_color; }
    Color3B getDisplayedColor() const;
    virtual void setCascadeColorEnabled(bool enabled) {
        m_cascadeColor = enabled;
        drawingChanged();
    }
    bool isCascadeColorEnabled() const { return m_cascadeColor; }

    virtual void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    /// True when this node and all its ancestors are visible.
    bool isVisibleInTree() const;

    /// Children are ordered by z-order; equal z-orders keep the order in which they were
    /// added (or last given a z-order).
    virtual void setLocalZOrder(int z);
    int getLocalZOrder() const { return m_localZOrder; }
    uint64_t getOrderOfArrival() const { return m_orderOfArrival; }

    /// A node that already has a parent is refused with a log line.
    virtual void addChild(const std::shared_ptr<Node>& child);
    virtual void addChild(const std::shared_ptr<Node>& child, int localZOrder);
    virtual void addChild(const std::shared_ptr<Node>& child, int localZOrder, int tag);
    virtual void addChild(const std::shared_ptr<Node>& child, int localZOrder, const std::string& name);
    /// With cleanup, the child's actions and timers (and those of its subtree) end as well.
    /// The child dies here unless something else holds it.
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChild(const std::shared_ptr<Node>& child, bool cleanup = true) { removeChild(child.get(), cleanup); }
    void removeChildByTag(int tag, bool cleanup = true);
    void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    /// Removes this node from its parent with cleanup. The caller must hold the node (for
    /// example through `shared_from_this()`) if it still uses it afterwards.
    void removeFromParent();
    void removeFromParentAndCleanup(bool cleanup);

    /// Direct children only; nullptr when absent. See `seekNodeByName` for a whole-tree search.
    Node* getChildByName(const std::string& name) const;
    Node* getChildByTag(int tag) const;
    /// Sorted by z-order, then order of arrival.
    const std::vector<std::shared_ptr<Node>>& getChildren() const;
    size_t getChildrenCount() const { return m_children.size(); }
    Node* getParent() const { return m_parent; }

    bool isRunning() const { return m_running; }
    /// Called when the node becomes part of the running scene; resumes its timers, actions
    /// and touch listeners. Overrides must call the base.
    virtual void onEnter();
    /// Called when the node leaves the running scene; pauses them. Overrides must call the base.
    virtual void onExit();
    /// Stops the actions and timers of this node and its subtree.
    virtual void cleanup();

    /// Pauses this node's timers and actions (not its children's).
    void pause();
    void resume();

    /// Maps this node's space to its parent's: position, anchor, scale, rotation, flip.
    AffineTransform nodeToParentTransform() const;
    AffineTransform parentToNodeTransform() const;
    AffineTransform nodeToWorldTransform() const;
    AffineTransform worldToNodeTransform() const;
    /// World (design space) point to this node's space, origin at its lower-left corner.
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    /// Like convertToNodeSpace, but relative to the anchor point.
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    /// The node's rectangle in its parent's space.
    Rect getBoundingBox() const;
    /// True when the world point falls on the node's rectangle (edges included). A node
    /// squashed flat by a 90-degree flip contains no point.
    virtual bool hitTest(const Vec2& worldPoint) const;

    /// A handle that callbacks keep instead of `this`, to find out whether the node still lives.
    std::weak_ptr<Node> weakHandle() { return weak_from_this(); }

    /// Starts the action on this node and returns it (the action manager owns it).
    Action* runAction(std::shared_ptr<Action> action);
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActions();
    Action* getActionByTag(int tag) const;
    size_t getNumberOfRunningActions() const;

    /// Calls `callback` every `interval` seconds (0 means every frame) under `key`, until
    /// unscheduled or the node is cleaned up or destroyed. Scheduling an existing key again
    /// replaces it.
    void schedule(std::function<void(float)> callback, float interval, const std::string& key);
    /// `repeat` n gives n + 1 calls (kRepeatForever for ever); the first comes after `delay`.
    void schedule(std::function<void(float)> callback, float interval, unsigned int repeat, float delay,
                  const std::string& key);
    void scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();
    bool isScheduled(const std::string& key) const;
    /// Calls `update(dt)` every frame; lower priorities run first.
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    virtual void update(float dt);

    /// Frame animation hook: shows the image at `path`. Plain nodes have no image and ignore it.
    virtual void setDisplayFrame(const std::string& path);

    /// Walks this subtree in draw order for a renderer. `parent` is the state of the parent.
    virtual void visit(NodeVisitor& visitor, const VisitState& parent);
    /// Starts a traversal at this node as if its parent were the world.
    void visit(NodeVisitor& visitor);

protected:
    /// Asks for a new frame: something this node draws changed. Every setter of a drawn
    /// property calls it, so an unchanged screen is not drawn again.
    void drawingChanged() const;
    /// Calls `visit` on the given children range in order; used by overrides of `visit`.
    void visitChildren(NodeVisitor& visitor, const VisitState& self, bool negative);
    VisitState makeVisitState(const VisitState& parent) const;

private:
    void insertChild(const std::shared_ptr<Node>& child, int localZOrder);
    void detachChild(size_t index, bool cleanup);
    void sortChildren() const;

    std::string m_name;
    int m_tag = kInvalidTag;
    Vec2 m_position;
    Vec2 m_anchorPoint;
    Size m_contentSize;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_rotation = 0.0f;
    float m_flipYAngle = 0.0f;
    uint8_t m_opacity = 255;
    bool m_cascadeOpacity = false;
    Color3B m_color;
    bool m_cascadeColor = false;
    bool m_visible = true;
    int m_localZOrder = 0;
    uint64_t m_orderOfArrival = 0;
    bool m_running = false;

    Node* m_parent = nullptr;
    mutable std::vector<std::shared_ptr<Node>> m_children;
    mutable bool m_childrenSorted = true;
};

/// Depth-first search of the whole subtree, the root included; nullptr when absent.
Node* seekNodeByName(Node* root, const std::string& name);

/// Makes a node of type T with `args` and runs its `init`; nullptr when init fails.
template <class T, class... Args>
std::shared_ptr<T> makeNode(Args&&... args) {
    auto node = std::make_shared<T>(std::forward<Args>(args)...);
    if (!node->init()) {
        return nullptr;
    }
    return node;
}

}  // namespace vd
