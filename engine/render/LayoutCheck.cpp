/*
 * Finds layout problems in a node tree by measuring where text ink falls and comparing rendered
 * pixels. LayoutCheck::check renders the tree twice, with and without its texts, then walks it
 * once with Collector to list what is drawn, in order, with transforms and clips. textOf turns a
 * listed node into ink boxes in window space, and the later passes test those boxes against the
 * two frames, the clips, the parent widget, later images and other texts. Positions in the
 * Collector list stand for drawing order throughout, so a higher index lies on top. Window space
 * has y pointing up, while frame and image rows run downwards.
 */
#include "engine/render/LayoutCheck.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/base/Node.h"
#include "engine/base/NodeVisitor.h"
#include "engine/render/ImageCache.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/ClippingNode.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextBMFont.h"

namespace vd {
namespace {

// Share of the em box below the baseline (ideographs and latin descenders alike).
constexpr float kEmBelow = 0.12f;
// Antialiasing and rounding move an edge by a pixel; more than that is a real spill.
constexpr float kSlack = 1.5f;
// Below this share of its opacity a node is fading in or out, not something to read.
constexpr double kFaintAlpha = 0.1;
// An overlay (a toast) fading below this share of its opacity has been read; it is no longer
// judged for contrast.
constexpr double kOverlayShownAlpha = 0.9;
// A full-window layer at least this opaque hides what is below it from the player's reading.
constexpr double kCoverAlpha = 0.3;
// A text this much under one later image is behind it (a pop-up), not overlapped by it.
constexpr double kHiddenShare = 0.9;
// Share of the pixels behind a text that may fall short (a thin frame line under a caption).
constexpr double kContrastSlack = 0.1;

// A clipping area in force while a node is drawn, as a window-space box. The scroll flags mark the
// axes along which cut-off content can still be brought into view, so being outside on such an
// axis is not a finding.
struct Clip {
    Rect world;
    bool scrollsX = false;
    bool scrollsY = false;
    const Node* node = nullptr;
};

// A node as it was met during the visit. State and clips are copies because the visitor's own clip
// list keeps changing as the walk goes on.
struct Drawn {
    Node* node = nullptr;
    VisitState state;
    std::vector<Clip> clips;
};

// Lists the drawn nodes while keeping a stack of the clips around them. m_pushed runs beside
// m_clips with one flag per entered node, so endNode knows whether that node added a clip.
class Collector : public NodeVisitor {
public:
    bool beginNode(Node& node, const VisitState& state) override {
        // A node squashed to no area shows nothing, and its transform could not be inverted later
        // in opaqueCover.
        if (std::fabs(state.world.determinant()) < 1e-9f) return false;
        // A fully transparent node ends the walk of its branch just when its opacity passes down;
        // otherwise its children may still be visible.
        if (state.opacity == 0 && node.isCascadeOpacityEnabled()) return false;
        bool pushed = false;
        const Rect local(0, 0, node.getContentSize().width, node.getContentSize().height);
        if (auto* scroll = dynamic_cast<ScrollView*>(&node); scroll && scroll->isClippingEnabled()) {
            const Size inner = scroll->getInnerContainerSize();
            const auto dir = scroll->getDirection();
            Clip clip{state.world.apply(local), false, false, &node};
            // Scrolling counts when the direction allows it and the content is larger than the
            // view by more than the slack. A 600 wide view with 800 of content scrolls sideways;
            // with 601 it does not, so text cut there is reported.
            clip.scrollsX = (dir == ScrollView::Direction::Horizontal || dir == ScrollView::Direction::Both) &&
                            inner.width > local.size.width + kSlack;
            clip.scrollsY = (dir == ScrollView::Direction::Vertical || dir == ScrollView::Direction::Both) &&
                            inner.height > local.size.height + kSlack;
            m_clips.push_back(clip);
            pushed = true;
        } else if (auto* widget = dynamic_cast<Widget*>(&node); widget && widget->isClippingEnabled()) {
            m_clips.push_back(Clip{state.world.apply(local), false, false, &node});
            pushed = true;
        }
        // Recorded for nodes without a clip too, so that endNode can pop one flag per entered
        // node. The early returns above push nothing, so a refused node must not reach endNode.
        m_pushed.push_back(pushed);
        return true;
    }
    // Takes the clip stack as it stands at this moment, outermost clip first.
    void drawNode(Node& node, const VisitState& state) override { drawn.push_back(Drawn{&node, state, m_clips}); }
    void endNode(Node& node, const VisitState& state) override {
        (void)node;
        (void)state;
        if (m_pushed.empty()) return;
        if (m_pushed.back()) m_clips.pop_back();
        m_pushed.pop_back();
    }

    std::vector<Drawn> drawn;

private:
    std::vector<Clip> m_clips;
    std::vector<bool> m_pushed;
};

// One text with its measured ink. `lines` and `box` ignore the surrounding clips, so that cut-off
// text can be detected, while `shown` is what remains for the pixel and overlap tests.
struct TextItem {
    // Points into Collector::drawn, which must not grow or go away while items are in use.
    const Drawn* drawn = nullptr;
    size_t order = 0;
    std::string text;
    float size = 0;  // in window pixels
    // When false, `colour` is not used and check samples the ink from the rendered frame instead.
    bool colourKnown = true;
    Color3B colour;
    double alpha = 1;
    std::vector<Rect> lines;  // ink boxes in the window
    std::vector<Rect> shown;  // the parts of them inside the clips and the window
    Rect box;
    bool overlay = false;
};

// Formats up to four numbers. All arguments are passed as double, so the format may hold
// floating-point conversions only; arguments it does not mention are ignored. Output longer than
// 159 characters is cut.
std::string figure(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return buffer;
}

// Walks up to the root collecting names, then joins them in reverse. Unnamed ancestors are left
// out, but an unnamed node itself is marked: a nameless child of "Menu" gives "Menu/(unnamed)".
// The node must not be null.
std::string pathOf(const Node* node) {
    std::vector<std::string> names;
    for (const Node* at = node; at; at = at->getParent()) {
        if (!at->getName().empty()) names.push_back(at->getName());
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
    if (node->getName().empty()) path += path.empty() ? "(unnamed)" : "/(unnamed)";
    return path;
}

// The smallest box around both, including any gap between them.
Rect unite(const Rect& a, const Rect& b) {
    const float x0 = std::min(a.getMinX(), b.getMinX());
    const float y0 = std::min(a.getMinY(), b.getMinY());
    const float x1 = std::max(a.getMaxX(), b.getMaxX());
    const float y1 = std::max(a.getMaxY(), b.getMaxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Rectangles that merely touch, or lie apart, give an empty Rect, so callers can test the width or
// the area of the result.
Rect intersection(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.getMinX(), b.getMinX());
    const float y0 = std::max(a.getMinY(), b.getMinY());
    const float x1 = std::min(a.getMaxX(), b.getMaxX());
    const float y1 = std::min(a.getMaxY(), b.getMaxY());
    if (x1 <= x0 || y1 <= y0) return Rect();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Allows the inner box to stick out by kSlack on each side, so 1 px past an edge still counts as
// inside and 2 px does not.
bool contains(const Rect& outer, const Rect& inner) {
    return inner.getMinX() >= outer.getMinX() - kSlack && inner.getMaxX() <= outer.getMaxX() + kSlack &&
           inner.getMinY() >= outer.getMinY() - kSlack && inner.getMaxY() <= outer.getMaxY() + kSlack;
}

// The square root of the area scale gives one figure for uneven scaling: 2 across and 0.5 down
// yields 1. The absolute value keeps mirrored nodes working.
float scaleOf(const VisitState& state) { return std::sqrt(std::fabs(state.world.determinant())); }

// Tints a colour, with 255 leaving a channel unchanged. The product is computed as int, so it
// cannot overflow, and the division rounds down: 200 by 128 gives 25600 / 255 = 100.
Color3B multiply(const Color3B& a, const Color3B& b) {
    return {static_cast<uint8_t>(a.r * b.r / 255), static_cast<uint8_t>(a.g * b.g / 255),
            static_cast<uint8_t>(a.b * b.b / 255)};
}

// Relative luminance of an sRGB colour (channels 0..1).
double luminance(double r, double g, double b) {
    // Undoes the sRGB curve first, because the weighted sum holds for linear light. Very dark
    // values use the straight part of the curve.
    auto lin = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

// Ink boxes of lines laid out in a box of `size`, drawn the way the renderer draws them. A line's
// ink is its em box (glyphs sit within it), not the font's taller ascender-to-descender span.
void addLines(TextItem& item, const TextBlock& block, float fontSize, const Size& size, float top,
              TextHAlignment align, float left) {
    // The descender is negative, so this is the line height left over beyond the glyph span; half
    // of it goes above the text. With line height 30, ascender 20 and descender -5 the leading is
    // 5, and a top of 100 puts the first baseline at 100 - 2.5 - 20 = 77.5 and the second at 47.5.
    const float leading = block.lineHeight - (block.ascender - block.descender);
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const TextLine& line = block.lines[i];
        // A blank line has no ink, but its index still counts, so the lines after it keep their
        // place.
        if (line.width <= 0) continue;
        // `left` matters for left alignment alone; the other two are worked out from the box
        // width.
        float x = left;
        if (align == TextHAlignment::Center) x = (size.width - line.width) * 0.5f;
        if (align == TextHAlignment::Right) x = size.width - line.width;
        const float baseline = top - static_cast<float>(i) * block.lineHeight - leading * 0.5f - block.ascender;
        const Rect local(x, baseline - kEmBelow * fontSize, line.width, fontSize);
        item.lines.push_back(item.drawn->state.world.apply(local));
    }
}

// Fills `item` from a node that shows text, and returns false when there is no text or no ink. The
// boxes are appended, so the item must be a fresh one. Each branch finds the top of the text block
// in node space and leaves the line positions to addLines.
bool textOf(const Drawn& drawn, TextItem& item) {
    Node& node = *drawn.node;
    item.drawn = &drawn;
    item.alpha = drawn.state.opacity / 255.0;
    const float scale = scaleOf(drawn.state);
    auto* metrics = FontMetrics::getInstance();
    if (auto* bm = dynamic_cast<TextBMFont*>(&node)) {
        if (bm->getString().empty()) return false;
        item.text = bm->getString();
        // The height of the whole node stands in for the font size.
        item.size = node.getContentSize().height * scale;
        item.colourKnown = false;  // the glyphs carry their own colours
        item.lines.push_back(drawn.state.world.apply(Rect(0, 0, node.getContentSize().width, node.getContentSize().height)));
    } else if (auto* text = dynamic_cast<Text*>(&node)) {
        const TextBlock& block = text->getTextBlock();
        if (block.lines.empty()) return false;
        item.text = text->getString();
        item.size = text->getFontSize() * scale;
        // The node's cascaded colour tints the text, so contrast has to be judged on the product.
        item.colour = multiply(text->getTextColor(), drawn.state.color);
        const Size& size = text->getContentSize();
        // `top` is the upper edge of the text block, measured from the bottom of the node. For a
        // block of 60 in a box of 100 it is 100 for top alignment, 80 for centre and 60 for
        // bottom.
        float top = size.height;
        if (text->getTextVerticalAlignment() == TextVAlignment::Center) top = (size.height + block.height) * 0.5f;
        if (text->getTextVerticalAlignment() == TextVAlignment::Bottom) top = block.height;
        addLines(item, block, text->getFontSize(), size, top, text->getTextHorizontalAlignment(), 0);
    } else if (auto* button = dynamic_cast<Button*>(&node)) {
        if (button->getTitleText().empty()) return false;
        const TextBlock block =
            metrics->layout(button->getTitleFontName(), button->getTitleText(), button->getTitleFontSize());
        item.text = button->getTitleText();
        item.size = button->getTitleFontSize() * scale;
        item.colour = multiply(button->getTitleColor(), drawn.state.color);
        const Size& size = node.getContentSize();
        addLines(item, block, button->getTitleFontSize(), size, (size.height + block.height) * 0.5f,
                 TextHAlignment::Center, 0);
    } else if (auto* box = dynamic_cast<EditBox*>(&node)) {
        // The placeholder gives way as soon as editing starts, so an empty box being edited has no
        // text to check.
        const bool placeholder = box->getText().empty() && !box->isEditing();
        item.text = placeholder ? box->getPlaceHolder() : box->getText();
        if (item.text.empty()) return false;
        std::string font = box->getFontName();
        float fontSize = box->getFontSize();
        Color3B colour = box->getFontColor();
        if (placeholder) {
            // The font name falls back to the box's own font when no placeholder font is set; size
            // and colour are taken from the placeholder settings as they are.
            if (!box->getPlaceholderFontName().empty()) font = box->getPlaceholderFontName();
            fontSize = box->getPlaceholderFontSize();
            colour = box->getPlaceholderFontColor();
        }
        TextBlock block = metrics->layout(font, item.text, fontSize);
        // The box is measured as a single line, so further lines of the layout are dropped.
        if (block.lines.size() > 1) block.lines.resize(1);
        item.size = fontSize * scale;
        item.colour = multiply(colour, drawn.state.color);
        const Size& size = node.getContentSize();
        // One line, centred on the box's middle like the renderer's baseline.
        const float baseline = size.height * 0.5f - (block.ascender + block.descender) * 0.5f;
        const float leading = block.lineHeight - (block.ascender - block.descender);
        const float width = block.lines.empty() ? 0.0f : block.lines.front().width;
        // addLines subtracts the ascender and half the leading from the top it is given. Adding
        // both here makes the first line land exactly on `baseline`.
        addLines(item, block, fontSize, size, baseline + block.ascender + leading * 0.5f, TextHAlignment::Left,
                 box->textStartX(width));
        // Drawn clipped to the box: text scrolled past its edge while typing does not show.
        const Rect boxWorld = drawn.state.world.apply(Rect(0, 0, size.width, size.height));
        for (Rect& line : item.lines) line = intersection(line, boxWorld);
        // Lines with nothing left must go before the boxes are united below, or an empty rectangle
        // would still stretch item.box.
        item.lines.erase(std::remove_if(item.lines.begin(), item.lines.end(),
                                        [](const Rect& r) { return r.size.width <= 0 || r.size.height <= 0; }),
                         item.lines.end());
    } else {
        return false;
    }
    if (item.lines.empty()) return false;
    // Starts from a real line, because uniting with an empty rectangle would pull that rectangle's
    // position into the box.
    item.box = item.lines.front();
    for (const Rect& r : item.lines) item.box = unite(item.box, r);
    for (Rect r : item.lines) {
        // A line has to pass through all the clips around the node, and vanishes from `shown` if
        // any of them removes it. item.box keeps the full extent for the clipping tests in check.
        for (const Clip& clip : drawn.clips) r = intersection(r, clip.world);
        if (r.size.width > 0 && r.size.height > 0) item.shown.push_back(r);
    }
    return true;
}

// The images a node draws, by name.
std::vector<std::string> imagesOf(const Node& node) {
    // The first matching type decides. Names can be empty when no image is set, so callers check
    // for that before asking the cache.
    if (auto* button = dynamic_cast<const Button*>(&node)) return {button->getCurrentTexture()};
    if (auto* view = dynamic_cast<const ImageView*>(&node)) return {view->getTexture()};
    if (auto* sprite = dynamic_cast<const Sprite*>(&node)) return {sprite->getTexture()};
    if (auto* panel = dynamic_cast<const Panel*>(&node)) return {panel->getBackGroundImage()};
    if (auto* bar = dynamic_cast<const LoadingBar*>(&node)) return {bar->getTexture()};
    if (auto* slider = dynamic_cast<const Slider*>(&node))
        return {slider->getBarTexture(), slider->getProgressBarTexture(), slider->getBallTexture()};
    return {};
}

// Whether the node paints the whole window with something a player cannot read through.
bool coversWindow(const Drawn& drawn, int width, int height) {
    const Node& node = *drawn.node;
    const Size& size = node.getContentSize();
    const Rect world = drawn.state.world.apply(Rect(0, 0, size.width, size.height));
    // Compares the node's window-space box with the window, within the slack of contains, so a
    // background one pixel short still covers.
    if (!contains(world, Rect(0, 0, static_cast<float>(width), static_cast<float>(height)))) return false;
    double alpha = drawn.state.opacity / 255.0;
    if (auto* panel = dynamic_cast<const Panel*>(&node)) {
        // An image that fails to load draws nothing, so the panel then counts by its background
        // colour. A fully opaque node with colour opacity 100 gives 100 / 255 = 0.39 and covers;
        // with 70 it gives 0.27 and does not.
        const bool image = !panel->getBackGroundImage().empty() && ImageCache::getInstance()->get(panel->getBackGroundImage());
        if (!image) alpha *= panel->getBackGroundColorOpacity() / 255.0;
    } else if (dynamic_cast<const ImageView*>(&node) || dynamic_cast<const Sprite*>(&node)) {
        const auto images = imagesOf(node);
        if (images.front().empty() || !ImageCache::getInstance()->get(images.front())) return false;
    } else {
        return false;
    }
    return alpha >= kCoverAlpha;
}

// Visits the frame pixels of a window-space rectangle. It holds a reference to the frame, which
// must outlive it.
struct Pixels {
    const Frame& frame;
    int height;
    // Pixel rows of a window rectangle, clamped to the frame.
    template <class F>
    void each(const Rect& r, F&& f) const {
        // Rounds outwards so that partly touched pixels are included, and flips y because frame
        // rows count from the top. In a 640 high window, y from 100 to 120 becomes rows 520 to
        // 539. Rectangles outside the frame give no calls.
        const int x0 = std::max(0, static_cast<int>(std::floor(r.getMinX())));
        const int x1 = std::min(frame.width(), static_cast<int>(std::ceil(r.getMaxX())));
        const int y0 = std::max(0, static_cast<int>(std::floor(height - r.getMaxY())));
        const int y1 = std::min(frame.height(), static_cast<int>(std::ceil(height - r.getMinY())));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) f(x, y);
    }
};

// True for the overlay widget itself and for whatever sits inside it, at any depth.
bool isOverlay(const Node* node) {
    for (const Node* at = node; at; at = at->getParent()) {
        if (auto* widget = dynamic_cast<const Widget*>(at); widget && widget->isOverlay()) return true;
    }
    return false;
}

// A node is not its own ancestor, since the search starts at its parent.
bool isAncestor(const Node* maybe, const Node* node) {
    for (const Node* at = node->getParent(); at; at = at->getParent()) {
        if (at == maybe) return true;
    }
    return false;
}

// The part of `area` (window space) where the node's image is drawn opaque, sampled every
// 2 px; an empty rect when it covers none of it.
Rect opaqueCover(const Drawn& drawn, const Rect& area) {
    const auto images = imagesOf(*drawn.node);
    // A node less than half opaque counts as covering nothing.
    if (images.empty() || images.front().empty() || drawn.state.opacity < 128) return Rect();
    // These types never count as cover here, even when they have an image.
    if (dynamic_cast<const Panel*>(drawn.node) || dynamic_cast<const LoadingBar*>(drawn.node) ||
        dynamic_cast<const Slider*>(drawn.node))
        return Rect();
    cairo_surface_t* image = ImageCache::getInstance()->get(images.front());
    if (!image) return Rect();
    const Size& size = drawn.node->getContentSize();
    const Rect world = drawn.state.world.apply(Rect(0, 0, size.width, size.height));
    const Rect common = intersection(world, area);
    if (common.size.width < 2 || common.size.height < 2) return Rect();
    // The samples are taken in window space and have to be carried back into the node to find
    // their image pixel. This keeps the test right for rotated and scaled nodes.
    AffineTransform toNode;
    if (!drawn.state.world.invert(toNode)) return Rect();
    // Cairo requires a flush before the pixel memory of a surface is read directly.
    cairo_surface_flush(image);
    const int iw = cairo_image_surface_get_width(image);
    const int ih = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    if (!data || iw <= 0 || ih <= 0 || size.width <= 0 || size.height <= 0) return Rect();
    // The bounds start inside out, so if no sample is opaque they stay that way and the test at
    // the end returns an empty rectangle.
    float x0 = common.getMaxX(), y0 = common.getMaxY(), x1 = common.getMinX(), y1 = common.getMinY();
    // Samples sit in the middle of 2 px cells, and an opaque one adds its whole cell: a hit at
    // (11, 21) covers x 10 to 12 and y 20 to 22. The result is the box around all hits, so clear
    // pixels between them are counted in.
    for (float y = common.getMinY() + 1; y < common.getMaxY(); y += 2) {
        for (float x = common.getMinX() + 1; x < common.getMaxX(); x += 2) {
            const Vec2 local = toNode.apply(Vec2(x, y));
            const int u = static_cast<int>(local.x / size.width * static_cast<float>(iw));
            // Image rows start at the top while node space starts at the bottom, hence the flip.
            const int v = static_cast<int>((size.height - local.y) / size.height * static_cast<float>(ih));
            // The common area is a bounding box, so with a rotated node some samples fall outside
            // the image.
            if (u < 0 || v < 0 || u >= iw || v >= ih) continue;
            // Premultiplied ARGB in native order: alpha is the top byte.
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + v * stride + u * 4);
            // At least half opaque counts as opaque; soft shadows and faint edges do not.
            if ((pixel >> 24) < 128) continue;
            x0 = std::min(x0, x - 1), y0 = std::min(y0, y - 1);
            x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    }
    if (x1 <= x0 || y1 <= y0) return Rect();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Share of a text's shown ink that the one later image covering most of it hides.
double coveredShare(const TextItem& t, const std::vector<Drawn>& drawn, size_t order) {
    double area = 0;
    for (const Rect& line : t.shown) area += line.size.width * line.size.height;
    // Avoids dividing by zero when nothing of the text shows.
    if (area <= 0) return 0;
    double most = 0;
    for (size_t k = order + 1; k < drawn.size(); ++k) {
        // A text's own ancestors and descendants are part of the same widget, not something lying
        // over it.
        if (isAncestor(drawn[k].node, t.drawn->node) || isAncestor(t.drawn->node, drawn[k].node)) continue;
        double covered = 0;
        for (const Rect& line : t.shown) {
            const Rect cover = opaqueCover(drawn[k], line);
            covered += cover.size.width * cover.size.height;
        }
        // Takes the largest share, not the sum: two images that hide 50% each give 0.5, which
        // stays below kHiddenShare.
        most = std::max(most, covered / area);
    }
    return most;
}

// The largest difference among the colour channels, ignoring alpha: (10, 20, 30) against (12, 60,
// 25) gives 40.
int channelDistance(const Rgba& a, const Rgba& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

}  // namespace

// With no default label, compilers can warn when a new Kind lacks a name here. The text is a
// literal, so the pointer stays valid.
const char* LayoutFinding::kindName(Kind kind) {
    switch (kind) {
        case Kind::Contrast: return "low contrast";
        case Kind::Overlap: return "overlap";
        case Kind::Clipped: return "clipped";
        case Kind::TouchTarget: return "small touch target";
        case Kind::MissingImage: return "missing image";
    }
    return "?";
}

// Joins screen, kind, widget path and detail with colons into one line of a report.
std::string LayoutFinding::describe(const std::string& screen) const {
    return screen + ": " + kindName(kind) + ": " + widget + ": " + detail;
}

// Findings come grouped by pass: missing images and touch targets in drawing order, then contrast
// and clipping per text, then images over texts, then texts over texts. A null root gives an empty
// list.
std::vector<LayoutFinding> LayoutCheck::check(Node* root, int width, int height) {
    std::vector<LayoutFinding> findings;
    if (!root) return findings;
    Renderer renderer(width, height);
    renderer.render(root, Renderer::Texts::Shown);
    // Taken as a copy because the same renderer draws again below. `behind` is held by reference,
    // so no further render should follow while it is in use.
    const Frame shown = renderer.frame();
    renderer.render(root, Renderer::Texts::Hidden);
    const Frame& behind = renderer.frame();

    Collector collector;
    root->visit(collector);
    const auto& drawn = collector.drawn;

    // Index of the last node that covers the window. Nodes drawn before it are hidden from the
    // player; it stays 0 when nothing covers.
    size_t layer = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (coversWindow(drawn[i], width, height)) layer = i;
    }

    // Overlays in view (toasts), by drawing order: what they are drawn over is hidden for now.
    std::vector<std::pair<size_t, Rect>> overlays;
    for (size_t i = layer; i < drawn.size(); ++i) {
        const Drawn& d = drawn[i];
        // Overlays that are almost faded out hide nothing worth mentioning. Nodes inside an
        // overlay are listed as well, since isOverlay looks at the ancestors.
        if (!isOverlay(d.node) || d.state.opacity / 255.0 < kFaintAlpha) continue;
        const Size& size = d.node->getContentSize();
        overlays.emplace_back(i, d.state.world.apply(Rect(0, 0, size.width, size.height)));
    }
    auto underOverlay = [&](const Rect& box, size_t order) {
        for (const auto& [at, area] : overlays) {
            const Rect common = intersection(area, box);
            // An overlay hides just what was drawn before it, so its own caption, drawn later than
            // its background, is not hidden by that background.
            if (at > order && common.size.width > 2 && common.size.height > 2) return true;
        }
        return false;
    };

    const Rect window(0, 0, static_cast<float>(width), static_cast<float>(height));
    const Pixels shownPixels{shown, height};
    const Pixels behindPixels{behind, height};
    std::vector<TextItem> texts;
    std::set<const Node*> reportedImages;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Drawn& d = drawn[i];
        for (const std::string& image : imagesOf(*d.node)) {
            if (image.empty() || ImageCache::getInstance()->get(image)) continue;
            // The set limits this to one finding per node, so a slider that lacks several images
            // is reported for the first of them.
            if (reportedImages.insert(d.node).second)
                findings.push_back({LayoutFinding::Kind::MissingImage, pathOf(d.node), "cannot load \"" + image + "\""});
        }
        // Comes after the image test on purpose: a missing file is reported even under a covering
        // layer, while touch size and text matter only from that layer up.
        if (i < layer) continue;

        // Size is judged for widgets that react to touch at present; disabled ones and scroll
        // views are exempt.
        if (auto* widget = dynamic_cast<Widget*>(d.node);
            widget && widget->isTouchEnabled() && widget->isEnabled() && !dynamic_cast<ScrollView*>(widget)) {
            const Size& size = widget->getContentSize();
            const Rect world = d.state.world.apply(Rect(0, 0, size.width, size.height));
            // Measured in window pixels after scaling, with half a pixel allowed for rounding: 0.4
            // px too small passes.
            if (world.size.width + 0.5f < kMinTouchSize || world.size.height + 0.5f < kMinTouchSize) {
                findings.push_back({LayoutFinding::Kind::TouchTarget, pathOf(d.node),
                                    figure("%.0fx%.0f < %.0fx%.0f", world.size.width, world.size.height, kMinTouchSize,
                                           kMinTouchSize)});
            }
        }

        TextItem item;
        if (!textOf(d, item) || item.alpha < kFaintAlpha || item.shown.empty()) continue;
        // Drawn over completely: nothing of it shows, so nothing to read.
        int showing = 0;
        // The two frames differ only by the texts, so a pixel that changes clearly is one where
        // text ink reached the screen.
        shownPixels.each(item.box, [&](int x, int y) {
            if (channelDistance(shown.pixel(x, y), behind.pixel(x, y)) > 24) ++showing;
        });
        if (showing == 0) continue;
        // Behind a later pop-up or panel almost whole, or under a toast: the player is not meant
        // to read it now.
        if (coveredShare(item, drawn, i) >= kHiddenShare || underOverlay(item.box, i)) continue;
        // Kept because `texts` skips nodes, so a position there no longer tells the place in
        // `drawn`.
        item.order = i;
        item.overlay = isOverlay(d.node);
        texts.push_back(item);
    }

    for (const TextItem& t : texts) {
        const std::string name = pathOf(t.drawn->node);
        const std::string quoted = " \"" + t.text + "\"";

        // Contrast: the text's colour over each pixel behind it, 90% of them must pass.
        std::vector<double> ratios;
        Rgba ink{};
        if (!t.colourKnown) {
            // The glyphs' own colour: the drawn pixel farthest from what lies behind.
            int best = -1;
            // Antialiased edges are mixed with the background, so the pixel that differs most is
            // the closest to the glyph's full colour.
            shownPixels.each(t.box, [&](int x, int y) {
                const int distance = channelDistance(shown.pixel(x, y), behind.pixel(x, y));
                if (distance > best) {
                    best = distance;
                    ink = shown.pixel(x, y);
                }
            });
        }
        for (const Rect& line : t.shown) {
            behindPixels.each(line, [&](int x, int y) {
                const Rgba b = behind.pixel(x, y);
                double r = t.colour.r, g = t.colour.g, bl = t.colour.b, a = t.alpha;
                if (!t.colourKnown) {
                    // The sampled pixel already has the node's opacity blended in, so it must not
                    // be blended a second time.
                    r = ink.r, g = ink.g, bl = ink.b, a = 1;
                }
                // What the player sees is the text mixed with the pixel behind it: at alpha 0.5,
                // 255 over 55 gives 155. Contrast is then taken between that mix and the bare
                // background.
                const double fr = (a * r + (1 - a) * b.r) / 255.0;
                const double fg = (a * g + (1 - a) * b.g) / 255.0;
                const double fb = (a * bl + (1 - a) * b.b) / 255.0;
                ratios.push_back(contrast(luminance(fr, fg, fb), luminance(b.r / 255.0, b.g / 255.0, b.b / 255.0)));
            });
        }
        if (!ratios.empty() && !(t.overlay && t.alpha < kOverlayShownAlpha)) {
            // Puts the ratio at the 10% mark in its sorted place without a full sort. Of 200
            // pixels the one at index 20 is judged, so up to 20 worse ones are forgiven. The index
            // is always below the size, even for a single pixel.
            const size_t at = static_cast<size_t>(kContrastSlack * static_cast<double>(ratios.size()));
            std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(at), ratios.end());
            const double got = ratios[at];
            // Large text is held to its own limit. The size is in window pixels, so a scaled-down
            // caption can fall into the stricter or looser group.
            const double want = t.size >= kLargeTextSize ? kMinLargeContrast : kMinContrast;
            if (got < want) {
                findings.push_back({LayoutFinding::Kind::Contrast, name,
                                    figure("contrast %.2f:1 < %.1f:1 at %.0f px", got, want, t.size) + quoted});
            }
        }

        // Clipping: by the window, by a clip that cannot scroll, spilling out of its own box or
        // partly out of the widget it sits on.
        if (!contains(window, t.box)) {
            findings.push_back({LayoutFinding::Kind::Clipped, name,
                                figure("outside the window at (%.0f, %.0f, %.0f x %.0f)", t.box.getMinX(),
                                       t.box.getMinY(), t.box.size.width, t.box.size.height) +
                                    quoted});
        }
        for (const Clip& clip : t.drawn->clips) {
            // The axes are kept apart because scrolling helps along one direction at a time. In a
            // vertical list a row below the lower edge is fine, but a row too wide for it is
            // reported.
            const bool outX = t.box.getMinX() < clip.world.getMinX() - kSlack || t.box.getMaxX() > clip.world.getMaxX() + kSlack;
            const bool outY = t.box.getMinY() < clip.world.getMinY() - kSlack || t.box.getMaxY() > clip.world.getMaxY() + kSlack;
            if ((outX && !clip.scrollsX) || (outY && !clip.scrollsY)) {
                findings.push_back({LayoutFinding::Kind::Clipped, name, "cut off by " + pathOf(clip.node) + quoted});
            }
        }
        if (auto* text = dynamic_cast<const Text*>(t.drawn->node)) {
            // A text given a box must keep its ink inside it: past it, it runs into its neighbours.
            const Size& area = text->getTextAreaSize();
            // Without both a width and a height there is no fixed box to hold the text to, so the
            // test is skipped.
            if (area.width > 0 && area.height > 0) {
                const Size& size = text->getContentSize();
                const Rect box = t.drawn->state.world.apply(Rect(0, 0, size.width, size.height));
                if (!contains(box, t.box)) {
                    findings.push_back({LayoutFinding::Kind::Clipped, name,
                                        figure("%.0f x %.0f px of text in a %.0f x %.0f box", t.box.size.width,
                                               t.box.size.height, box.size.width, box.size.height) +
                                            quoted});
                }
            }
        }
        const Node* parent = t.drawn->node->getParent();
        // A missing parent is fine here: dynamic_cast of a null pointer gives null, and the block
        // below is skipped.
        const bool drawnParent = dynamic_cast<const ImageView*>(parent) || dynamic_cast<const Button*>(parent) ||
                                 dynamic_cast<const Sprite*>(parent);
        if (drawnParent && parent->getContentSize().width > 0 && parent->getContentSize().height > 0) {
            const Rect parentBox = parent->nodeToWorldTransform().apply(
                Rect(0, 0, parent->getContentSize().width, parent->getContentSize().height));
            const Rect common = intersection(parentBox, t.box);
            // A text wholly beside its parent is taken as placed there on purpose; one that starts
            // on the parent and runs past its edge is a spill.
            if (common.size.width > 0 && !contains(parentBox, t.box)) {
                // Each difference is how far one side sticks out, negative where the text stays
                // inside. With a parent from x 100 to 200 and text from 90 to 205 the sides give
                // 10 and 5, so 10 px is reported.
                findings.push_back({LayoutFinding::Kind::Clipped, name,
                                    figure("spills %.0f px out of ", std::max({parentBox.getMinX() - t.box.getMinX(),
                                                                              t.box.getMaxX() - parentBox.getMaxX(),
                                                                              parentBox.getMinY() - t.box.getMinY(),
                                                                              t.box.getMaxY() - parentBox.getMaxY()})) +
                                        pathOf(parent) + quoted});
            }
        }
    }

    // Texts that a later image is drawn over (an icon, a frame, a picker), where it is opaque.
    for (const TextItem& t : texts) {
        // Texts hidden almost whole were dropped earlier, so what is found here is partial cover.
        // Starting after t.order leaves out images drawn beneath the text.
        for (size_t k = t.order + 1; k < drawn.size(); ++k) {
            const Drawn& d = drawn[k];
            if (isAncestor(d.node, t.drawn->node) || isAncestor(t.drawn->node, d.node)) continue;
            Rect worst;
            for (const Rect& line : t.shown) {
                const Rect cover = opaqueCover(d, line);
                // Keeps the largest covered piece over all lines, so one image yields at most one
                // finding per text.
                if (cover.size.width * cover.size.height > worst.size.width * worst.size.height) worst = cover;
            }
            // Contact of 2 px or less in either direction is ignored, which is one sample cell of
            // opaqueCover.
            if (worst.size.width > 2 && worst.size.height > 2) {
                findings.push_back({LayoutFinding::Kind::Overlap, pathOf(t.drawn->node),
                                    "\"" + t.text + "\" under " + pathOf(d.node) +
                                        figure(" by %.0f x %.0f px", worst.size.width, worst.size.height)});
            }
        }
    }

    // Overlaps between any two texts that show.
    for (size_t i = 0; i < texts.size(); ++i) {
        // `texts` is in drawing order, so the text at j lies over the one at i, as the message
        // says. Starting at i + 1 tests a pair once and never a text with itself.
        for (size_t j = i + 1; j < texts.size(); ++j) {
            // A quick rejection by the full boxes before the lines are compared pair by pair.
            if (!texts[i].box.intersectsRect(texts[j].box)) continue;
            Rect worst;
            for (const Rect& a : texts[i].shown)
                for (const Rect& b : texts[j].shown) {
                    // Lines are compared rather than whole boxes, because the box of a multi-line
                    // text also spans gaps where another text can sit without touching any ink.
                    const Rect common = intersection(a, b);
                    if (common.size.width * common.size.height > worst.size.width * worst.size.height) worst = common;
                }
            if (worst.size.width > 2 && worst.size.height > 2) {
                findings.push_back({LayoutFinding::Kind::Overlap, pathOf(texts[j].drawn->node),
                                    "\"" + texts[j].text + "\" over " + pathOf(texts[i].drawn->node) + " \"" +
                                        texts[i].text + "\"" +
                                        figure(" by %.0f x %.0f px", worst.size.width, worst.size.height)});
            }
        }
    }
    return findings;
}

}  // namespace vd
