/*
 * Checks how nodes map points, order and own their children, and hand opacity down the tree. The
 * parameterised cases send one point from a node's space to its parent's and back, while the tree
 * tests build small parent and child sets by hand. Nodes are made directly with Node::create and
 * are not put in a scene, so no frame runs between a change and the check that reads it. Drawing
 * is checked through a visitor that records the nodes it is given.
 */
#include "EngineFixture.h"

#include "engine/base/Node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vd::Node;
using vd::Size;
using vd::Vec2;

namespace {

struct TransformCase {
    // Used as the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Vec2 position;
    Vec2 anchor;
    Size size;
    float scaleX;
    float scaleY;
    float rotation;
    Vec2 local;     // a point in the node's space
    Vec2 expected;  // where it lands in the parent's space
};

class NodeTransform : public ::testing::TestWithParam<TransformCase> {};

TEST_P(NodeTransform, MapsLocalPointsToParentAndBack) {
    const TransformCase& c = GetParam();
    auto node = Node::create();
    node->setPosition(c.position);
    node->setAnchorPoint(c.anchor);
    node->setContentSize(c.size);
    node->setScaleX(c.scaleX);
    node->setScaleY(c.scaleY);
    node->setRotation(c.rotation);

    // The node has no parent here, so world space and the parent's space are the same, and the
    // result can be compared with expected directly.
    const Vec2 world = node->convertToWorldSpace(c.local);
    EXPECT_NEAR(world.x, c.expected.x, 1e-3);
    EXPECT_NEAR(world.y, c.expected.y, 1e-3);
    const Vec2 back = node->convertToNodeSpace(world);
    EXPECT_NEAR(back.x, c.local.x, 1e-3);
    EXPECT_NEAR(back.y, c.local.y, 1e-3);
}

// The expected point is position plus the rotated and scaled offset from the anchor. In
// scaleAboutAnchor the anchor sits at (20, 10), so local (0, 0) is offset by (-20, -10); scaling
// by 2 and 3 gives (-40, -30), and adding (100, 100) gives (60, 70).
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeTransform,
    ::testing::Values(
        TransformCase{"plain", {10, 20}, {0, 0}, {100, 50}, 1, 1, 0, {5, 5}, {15, 25}},
        TransformCase{"centreAnchor", {100, 100}, {0.5f, 0.5f}, {40, 20}, 1, 1, 0, {0, 0}, {80, 90}},
        TransformCase{"scaleAboutAnchor", {100, 100}, {0.5f, 0.5f}, {40, 20}, 2, 3, 0, {0, 0}, {60, 70}},
        // Clockwise on screen: the local +x axis turns to point down.
        TransformCase{"rotate90", {0, 0}, {0, 0}, {10, 10}, 1, 1, 90, {10, 0}, {0, -10}},
        TransformCase{"rotateAboutAnchor", {50, 50}, {0.5f, 0.5f}, {20, 20}, 1, 1, 180, {20, 20}, {40, 40}},
        TransformCase{"mirror", {0, 0}, {1, 0}, {10, 10}, -1, 1, 0, {0, 0}, {10, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeTree, NestedParentsComposeAndHitTestUsesTheWholeChain) {
    auto parent = Node::create();
    parent->setPosition(Vec2(100, 200));
    parent->setScale(2.0f);
    auto child = Node::create();
    child->setPosition(Vec2(10, 10));
    child->setAnchorPoint(Vec2(0.5f, 0.5f));
    child->setContentSize(Size(20, 10));
    child->setRotation(90);
    parent->addChild(child);

    // Child centre: parent (10,10) scaled by 2 from (100,200).
    const Vec2 centre = child->convertToWorldSpace(Vec2(10, 5));
    EXPECT_NEAR(centre.x, 120, 1e-3);
    EXPECT_NEAR(centre.y, 220, 1e-3);

    // Rotated 90 degrees and doubled, the 20 x 10 rectangle covers 20 wide, 40 tall.
    EXPECT_TRUE(child->hitTest(Vec2(129, 220)));
    EXPECT_TRUE(child->hitTest(Vec2(120, 239)));
    // With the rotation ignored the rectangle would span x 100 to 140 and y 210 to 230, so this
    // point would be hit and (120, 239) missed. The real spans are x 110 to 130 and y 200 to 240.
    EXPECT_FALSE(child->hitTest(Vec2(139, 220)));
    EXPECT_FALSE(child->hitTest(Vec2(120, 245)));

    // The parent's scale plays no part here: the turned child is 10 wide and 20 tall around (10,
    // 10).
    const vd::Rect box = child->getBoundingBox();  // in the parent's space
    EXPECT_NEAR(box.getMinX(), 5, 1e-3);
    EXPECT_NEAR(box.getMaxX(), 15, 1e-3);
    EXPECT_NEAR(box.getMinY(), 0, 1e-3);
    EXPECT_NEAR(box.getMaxY(), 20, 1e-3);
}

TEST(NodeTree, FlipAngleSquashesAboutTheAnchorAndFlatNodesAreNotHit) {
    auto node = Node::create();
    node->setContentSize(Size(100, 40));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setPosition(Vec2(200, 200));

    node->setFlipYAngle(60);  // cos 60 = 0.5: 50 wide, same centre
    const vd::Rect box = node->getBoundingBox();
    EXPECT_NEAR(box.getMinX(), 175, 1e-3);
    EXPECT_NEAR(box.getMaxX(), 225, 1e-3);
    EXPECT_TRUE(node->hitTest(Vec2(224, 200)));
    // Inside the full width, which spans x 150 to 250, but outside the squashed one.
    EXPECT_FALSE(node->hitTest(Vec2(230, 200)));

    node->setFlipYAngle(90);
    // At 90 degrees the width is zero, so even the anchor point itself must not count as a hit.
    EXPECT_FALSE(node->hitTest(Vec2(200, 200)));
}

TEST(NodeTree, ChildrenSortByZThenArrival) {
    auto parent = Node::create();
    // Keeps the nodes in the order they were added, so made[0] is "a".
    std::vector<std::shared_ptr<Node>> made;
    const std::vector<std::pair<std::string, int>> adds = {{"a", 0}, {"b", -1}, {"c", 0}, {"d", 5}, {"e", -1}};
    for (const auto& [name, z] : adds) {
        auto n = Node::create();
        parent->addChild(n, z, name);
        made.push_back(n);
    }
    auto order = [&] {
        std::string s;
        for (const auto& c : parent->getChildren()) {
            s += c->getName();
        }
        return s;
    };
    EXPECT_EQ(order(), "beacd");

    // Giving a node a z-order again puts it after its new equals.
    made[0]->setLocalZOrder(0);
    // The value 0 is the one "a" already had; setting it still counts as a new arrival, which
    // moves "a" behind "c".
    EXPECT_EQ(order(), "becad");
}

TEST(NodeTree, LookupsAndRefusedAdds) {
    auto root = Node::create();
    auto mid = Node::create();
    auto leaf = Node::create();
    root->addChild(mid, 0, "mid");
    mid->addChild(leaf, 0, "leaf");
    mid->setTag(7);

    EXPECT_EQ(root->getChildByName("mid"), mid.get());
    EXPECT_EQ(root->getChildByName("leaf"), nullptr);  // one level only
    EXPECT_EQ(root->getChildByTag(7), mid.get());
    EXPECT_EQ(vd::seekNodeByName(root.get(), "leaf"), leaf.get());
    EXPECT_EQ(vd::seekNodeByName(root.get(), "none"), nullptr);

    // Already parented, or an ancestor: refused, tree unchanged.
    root->addChild(leaf);
    // Accepting this would close a cycle, since root already holds mid and mid holds leaf.
    leaf->addChild(root);
    EXPECT_EQ(leaf->getParent(), mid.get());
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(root->getChildrenCount(), 1u);
}

TEST(NodeTree, RemovedChildDiesUnlessHeld) {
    auto parent = Node::create();
    std::weak_ptr<Node> weak;
    {
        auto child = Node::create();
        weak = child;
        parent->addChild(child);
    }
    ASSERT_FALSE(weak.expired());
    // The temporary from lock() keeps the node alive until the end of this statement, so it
    // outlives the call and is gone by the next line.
    parent->removeChild(weak.lock().get());
    EXPECT_TRUE(weak.expired());

    auto kept = Node::create();
    parent->addChild(kept);
    parent->removeAllChildren();
    // The node survives through this test's own pointer, so its link to the old parent has to be
    // cleared.
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 0u);
}

TEST(NodeTree, OpacityCascadesOnlyWhereEnabled) {
    auto parent = Node::create();
    auto child = Node::create();
    parent->addChild(child);
    parent->setOpacity(128);
    child->setOpacity(255);
    EXPECT_EQ(child->getDisplayedOpacity(), 255);
    parent->setCascadeOpacityEnabled(true);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
}

// Adds one name and one opacity for each drawn node, so the two records stay in step.
class RecordingVisitor : public vd::NodeVisitor {
public:
    void drawNode(Node& node, const vd::VisitState& state) override {
        order += node.getName();
        opacities.push_back(state.opacity);
    }
    std::string order;
    std::vector<int> opacities;
};

TEST(NodeTree, VisitDrawsInZOrderSkipsHiddenAndInheritsOpacity) {
    auto root = Node::create();
    root->setName("R");
    root->setOpacity(100);
    root->setCascadeOpacityEnabled(true);
    for (const auto& [name, z] : std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", -1}, {"c", 0}, {"h", 2}}) {
        auto n = Node::create();
        root->addChild(n, z, name);
    }
    root->getChildByName("h")->setVisible(false);

    RecordingVisitor v;
    root->visit(v);
    // "b" has a negative z-order and is drawn before its parent; "c" at 0 and "a" at 1 follow it.
    // Hidden "h" leaves no entry.
    EXPECT_EQ(v.order, "bRca");
    EXPECT_EQ(v.opacities, (std::vector<int>{100, 100, 100, 100}));
}

}  // namespace
