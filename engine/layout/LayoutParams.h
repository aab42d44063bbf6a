#pragma once

#include <optional>

namespace vd {

/// Placement relative to the parent's content size, applied by the layout pass
/// (`LayoutPass::apply`). Percent values are fractions of the parent (0.5 = half).
/// Edge margins measure from the parent's edge to the node's own edge, taking its
/// anchor, size and scale into account; an edge margin wins over a percent position
/// on the same axis, and left/bottom win over right/top.
struct LayoutParams {
    std::optional<float> percentX;
    std::optional<float> percentY;
    std::optional<float> percentWidth;
    std::optional<float> percentHeight;
    std::optional<float> alignLeft;
    std::optional<float> alignRight;
    std::optional<float> alignTop;
    std::optional<float> alignBottom;

    bool empty() const {
        return !percentX && !percentY && !percentWidth && !percentHeight && !alignLeft &&
               !alignRight && !alignTop && !alignBottom;
    }
};

}  // namespace vd
