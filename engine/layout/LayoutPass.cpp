/*
 * Walks a node tree from the top and moves and sizes each Widget according to its LayoutParams,
 * one parent at a time.
 */
#include "engine/layout/LayoutPass.h"

#include "engine/ui/Widget.h"

namespace vd {
namespace {

void place(Widget& w, const Size& parent) {
    const LayoutParams& p = w.getLayoutParams();
    if (p.empty()) return;
    if (p.percentWidth || p.percentHeight) {
        const Size now = w.getContentSize();
        w.setContentSize(Size(p.percentWidth ? parent.width * *p.percentWidth : now.width,
                              p.percentHeight ? parent.height * *p.percentHeight : now.height));
    }
    // Read after the percent resize, because the margins need the final size. With a parent 800
    // wide, alignRight 10, anchor 0.5 and a scaled width of 200, x becomes 800 - 10 - 100 = 690,
    // which puts the right edge at 790.
    const Size size = w.getContentSize();
    const Vec2 anchor = w.getAnchorPoint();
    const float width = size.width * w.getScaleX();
    const float height = size.height * w.getScaleY();
    Vec2 pos = w.getPosition();
    if (p.alignLeft) {
        pos.x = *p.alignLeft + anchor.x * width;
    } else if (p.alignRight) {
        pos.x = parent.width - *p.alignRight - (1.0f - anchor.x) * width;
    } else if (p.percentX) {
        pos.x = parent.width * *p.percentX;
    }
    if (p.alignBottom) {
        pos.y = *p.alignBottom + anchor.y * height;
    } else if (p.alignTop) {
        pos.y = parent.height - *p.alignTop - (1.0f - anchor.y) * height;
    } else if (p.percentY) {
        pos.y = parent.height * *p.percentY;
    }
    w.setPosition(pos);
}

// `node` already has its final size when this runs, since place() comes before the recursion.
// Children that are not Widgets stay where they are, but their subtrees are still visited.
void applyChildren(Node* node) {
    const Size size = node->getContentSize();
    for (const auto& child : node->getChildren()) {
        if (auto* w = dynamic_cast<Widget*>(child.get())) place(*w, size);
        applyChildren(child.get());
    }
}

}  // namespace

void LayoutPass::apply(Node* root) {
    if (root) applyChildren(root);
}

}  // namespace vd
