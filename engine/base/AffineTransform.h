#pragma once

#include "engine/base/Geometry.h"

namespace vd {

/// 2-D affine map: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f;
    float tx = 0.0f, ty = 0.0f;

    static constexpr AffineTransform identity() { return {}; }

    Vec2 apply(const Vec2& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    /// Bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
    /// The map that applies `rhs` first and then `*this`.
    AffineTransform operator*(const AffineTransform& rhs) const;
    float determinant() const { return a * d - b * c; }
    /// False (and `out` untouched) when the map squashes space to a line, e.g. a flip at 90 degrees.
    bool invert(AffineTransform& out) const;
};

}  // namespace vd
