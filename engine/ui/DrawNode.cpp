/*
 * Records polygons and dots in a list and answers questions about the area they cover. The draw
 * calls append to that list in call order and paint nothing themselves; the bounds and the hit
 * test walk it afresh on each call.
 */
#include "engine/ui/DrawNode.h"

#include <algorithm>
#include <limits>

#include "engine/ui/UiLog.h"

namespace vd {

std::shared_ptr<DrawNode> DrawNode::create() { return makeNode<DrawNode>(); }

bool DrawNode::init() {
    if (!Widget::init()) return false;
    setAnchorPoint(Vec2(0, 0));
    return true;
}

void DrawNode::drawPolygon(const std::vector<Vec2>& vertices, const Color4F& fill,
                           float borderWidth, const Color4F& borderColor) {
    drawingChanged();
    // Fewer than three corners enclose no area; the hit test also relies on a polygon having
    // corners.
    if (vertices.size() < 3) {
        uiLog("a polygon of %zu vertices is not drawn", vertices.size());
        return;
    }
    Shape s;
    s.kind = Shape::Kind::Polygon;
    s.vertices = vertices;
    s.fill = fill;
    // A negative width would shrink the box in getShapesBounds().
    s.borderWidth = borderWidth > 0 ? borderWidth : 0;
    s.border = borderColor;
    m_shapes.push_back(std::move(s));
}

void DrawNode::drawSolidPoly(const std::vector<Vec2>& vertices, const Color4F& color) {
    drawingChanged();
    drawPolygon(vertices, color, 0, color);
}

void DrawNode::drawDot(const Vec2& centre, float radius, const Color4F& color) {
    drawingChanged();
    Shape s;
    s.kind = Shape::Kind::Dot;
    s.vertices = {centre};
    s.radius = radius;
    s.fill = color;
    m_shapes.push_back(std::move(s));
}

Rect DrawNode::getShapesBounds() const {
    if (m_shapes.empty()) return Rect();
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    for (const Shape& s : m_shapes) {
        // A dot at (10, 10) with radius 5 gives the box from (5, 5) to (15, 15); a polygon grows
        // by its full border width on each side.
        const float grow = s.kind == Shape::Kind::Dot ? s.radius : s.borderWidth;
        for (const Vec2& v : s.vertices) {
            minX = std::min(minX, v.x - grow);
            minY = std::min(minY, v.y - grow);
            maxX = std::max(maxX, v.x + grow);
            maxY = std::max(maxY, v.y + grow);
        }
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// Borders are ignored here, unlike in the bounds.
bool DrawNode::containsPoint(const Vec2& p) const {
    for (const Shape& s : m_shapes) {
        if (s.kind == Shape::Kind::Dot) {
            const Vec2 d = p - s.vertices[0];
            // Comparing squares avoids a square root.
            if (d.x * d.x + d.y * d.y <= s.radius * s.radius) return true;
            continue;
        }
        bool inside = false;
        const auto& v = s.vertices;
        // j trails i and starts at the last corner, so the closing edge is tested too.
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
            // Counts the edges crossed to the right of p. For the square (0,0) to (4,4) and p =
            // (1,2), just the edge at x = 4 is crossed, so p is inside. The first test skips
            // horizontal edges, which keeps the division from meeting zero.
            if ((v[i].y > p.y) != (v[j].y > p.y) &&
                p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x) {
                inside = !inside;
            }
        }
        if (inside) return true;
    }
    return false;
}

std::shared_ptr<Widget> DrawNode::createCloneInstance() const { return makeNode<DrawNode>(); }

void DrawNode::copySpecialProperties(const Widget& source) {
    m_shapes = static_cast<const DrawNode&>(source).m_shapes;
}

}  // namespace vd
