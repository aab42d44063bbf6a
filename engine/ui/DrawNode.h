#pragma once

#include <memory>
#include <vector>

#include "engine/ui/Color4F.h"
#include "engine/ui/Widget.h"

namespace vd {

/// Filled shapes drawn in the node's own space, kept as a list for the renderer (and as a
/// clipping stencil). Main thread.
class DrawNode : public Widget {
public:
    struct Shape {
        enum class Kind { Polygon, Dot };
        Kind kind = Kind::Polygon;
        std::vector<Vec2> vertices;  ///< the polygon's corners, or the dot's centre
        float radius = 0;            ///< dots only
        Color4F fill;
        float borderWidth = 0;
        Color4F border;
    };

    static std::shared_ptr<DrawNode> create();
    bool init() override;

    void drawPolygon(const std::vector<Vec2>& vertices, const Color4F& fill, float borderWidth,
                     const Color4F& borderColor);
    void drawSolidPoly(const std::vector<Vec2>& vertices, const Color4F& color);
    void drawDot(const Vec2& centre, float radius, const Color4F& color);
    void clear() {
        m_shapes.clear();
        drawingChanged();
    }
    const std::vector<Shape>& getShapes() const { return m_shapes; }
    /// Bounding box of everything drawn, in the node's space.
    Rect getShapesBounds() const;
    /// A point inside any drawn shape (even-odd for polygons, edges count).
    bool containsPoint(const Vec2& localPoint) const;

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;

private:
    std::vector<Shape> m_shapes;
};

}  // namespace vd
