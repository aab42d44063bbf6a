/*
 * Holds a float colour, opaque white by default, and converts Color3B to it.
 */
#pragma once

#include "engine/base/Geometry.h"

namespace vd {

/// A colour with alpha, each channel from 0 to 1.
struct Color4F {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    constexpr Color4F() = default;
    constexpr Color4F(float rIn, float gIn, float bIn, float aIn)
        : r(rIn), g(gIn), b(bIn), a(aIn) {}
    // Maps 0..255 to 0..1, so 51 becomes 0.2; alpha is taken as given.
    static constexpr Color4F from(const Color3B& c, float alpha = 1.0f) {
        return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha};
    }
    // Exact float comparison, without tolerance.
    constexpr bool operator==(const Color4F& o) const {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
};

}  // namespace vd
