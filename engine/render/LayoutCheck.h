#pragma once

#include <string>
#include <vector>

namespace vd {

class Node;

/// One thing a player would trip over on a screen.
struct LayoutFinding {
    enum class Kind { Contrast, Overlap, Clipped, TouchTarget, MissingImage };
    Kind kind = Kind::Contrast;
    std::string widget;  ///< path of names from the root, e.g. "GameRankListLayer/txtTitle"
    std::string detail;  ///< the figure: "contrast 1.15:1 < 4.5:1", "36x30 < 44x44", ...

    static const char* kindName(Kind kind);
    /// "screen: kind: widget: detail", one line.
    std::string describe(const std::string& screen) const;
};

/// Checks a drawn screen the way a player would look at it, from the widget tree and from the
/// rendered pixels:
/// - every visible text reaches 4.5:1 contrast against the pixels behind it (3:1 from 24 px
///   up), measured on a frame drawn without texts; 90% of those pixels must pass;
/// - no two visible texts overlap;
/// - no text lies outside the window or a clipping ancestor that cannot scroll to it;
/// - every touch target that takes touches is at least 44 x 44;
/// - every image a visible widget names could be loaded.
/// Only the topmost layer counts: whatever a later full-window image or shade covers is the
/// background of a pop-up, not something to read. Likewise what an overlay (a toast, see
/// Widget::setOverlay) is drawn over, and an overlay fading out is not judged for contrast.
/// Texts that are drawn over completely (no pixel of theirs shows) are skipped. Main thread
/// (it renders).
class LayoutCheck {
public:
    static constexpr double kMinContrast = 4.5;
    static constexpr double kMinLargeContrast = 3.0;
    static constexpr float kLargeTextSize = 24.0f;
    static constexpr float kMinTouchSize = 44.0f;

    /// The findings for `root` (normally the running scene) drawn at the window size.
    static std::vector<LayoutFinding> check(Node* root, int width, int height);
};

}  // namespace vd
