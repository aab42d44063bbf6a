/*
 * Maps rectangles through a 2-D affine map, chains two maps and inverts one.
 */
#include "engine/base/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace vd {

Rect AffineTransform::apply(const Rect& r) const {
    // All four corners are needed since a turn can make any of them the extreme: with x' = -y and
    // y' = x, the 2 x 1 rect at the origin becomes (-1, 0, 1, 2).
    const Vec2 p1 = apply(Vec2(r.getMinX(), r.getMinY()));
    const Vec2 p2 = apply(Vec2(r.getMaxX(), r.getMinY()));
    const Vec2 p3 = apply(Vec2(r.getMinX(), r.getMaxY()));
    const Vec2 p4 = apply(Vec2(r.getMaxX(), r.getMaxY()));
    const float minX = std::min({p1.x, p2.x, p3.x, p4.x});
    const float maxX = std::max({p1.x, p2.x, p3.x, p4.x});
    const float minY = std::min({p1.y, p2.y, p3.y, p4.y});
    const float maxY = std::max({p1.y, p2.y, p3.y, p4.y});
    return {minX, minY, maxX - minX, maxY - minY};
}

AffineTransform AffineTransform::operator*(const AffineTransform& r) const {
    AffineTransform out;
    out.a = a * r.a + c * r.b;
    out.b = b * r.a + d * r.b;
    out.c = a * r.c + c * r.d;
    out.d = b * r.c + d * r.d;
    // The right-hand offset passes through this map's linear part first: scale 2 times shift 5
    // gives tx 10, the reverse order gives 5.
    out.tx = a * r.tx + c * r.ty + tx;
    out.ty = b * r.tx + d * r.ty + ty;
    return out;
}

bool AffineTransform::invert(AffineTransform& out) const {
    const float det = determinant();
    if (std::fabs(det) < 1e-12f) {
        return false;
    }
    const float inv = 1.0f / det;
    out.a = d * inv;
    out.b = -b * inv;
    out.c = -c * inv;
    out.d = a * inv;
    out.tx = (c * ty - d * tx) * inv;
    out.ty = (b * tx - a * ty) * inv;
    return true;
}

}  // namespace vd
