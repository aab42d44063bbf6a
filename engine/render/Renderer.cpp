/*
 * Turns a tree of nodes into pixels on one Cairo context that lives as long as the renderer.
 * `render` clears the frame and starts the visit, which calls back into `beginNode`, `drawNode`
 * and `endNode`; the first opens a clip or an off-screen group where a node needs one, the last
 * closes it, and `m_stack` remembers which of them is open. `drawNode` sets the node's matrix and
 * hands over to one drawing method per node type, and these share the helpers for images,
 * nine-patches and strings. Node space has y up while the frame, images and glyphs run down, so
 * the helpers flip y locally. Changes to the clip or matrix have to be balanced by save and
 * restore, because the same context goes on to the next node.
 */
#include "engine/render/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "engine/base/TransitionScene.h"
#include "engine/render/BitmapGlyphCache.h"
#include "engine/render/ImageCache.h"
#include "engine/render/TextPainter.h"
#include "engine/ui/BitmapFont.h"
#include "engine/ui/Button.h"
#include "engine/ui/ClippingNode.h"
#include "engine/ui/DrawNode.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ProgressTimer.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextBMFont.h"
#include "util/Utf8.h"

namespace vd {
namespace {

constexpr double kPi = 3.14159265358979323846;
// How much darker a button without its own disabled or pressed image is drawn.
const Color3B kDisabledTint{150, 150, 150};
// `drawButton` multiplies these tints into the inherited colour, so a smaller number means a
// darker button.
const Color3B kPressedTint{215, 215, 215};

// Multiplies channel by channel with 255 as one, rounding down: 200 under a tint of 150 gives
// 30000 / 255 = 117. White leaves the other colour as it is.
Color3B multiply(const Color3B& a, const Color3B& b) {
    return {static_cast<uint8_t>(a.r * b.r / 255), static_cast<uint8_t>(a.g * b.g / 255),
            static_cast<uint8_t>(a.b * b.b / 255)};
}

double alphaOf(const VisitState& state) { return state.opacity / 255.0; }

int imageWidth(cairo_surface_t* image) { return cairo_image_surface_get_width(image); }
int imageHeight(cairo_surface_t* image) { return cairo_image_surface_get_height(image); }

// Draws the current source through the current path. `cairo_fill` takes no alpha of its own, so a
// translucent image goes through a clip and `cairo_paint_with_alpha` instead. That clip stays on
// the context, so the caller must wrap the call in save and restore.
void fillOrPaint(cairo_t* cr, double alpha) {
    if (alpha >= 1.0) {
        cairo_fill(cr);
    } else {
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
}

}  // namespace

// The context is created in the body, once `m_frame` exists to supply its surface. The context and
// glyph cache are then reused by later calls of `render`.
Renderer::Renderer(int width, int height)
    : m_frame(width, height), m_height(height), m_glyphs(std::make_unique<BitmapGlyphCache>()) {
    m_cr = cairo_create(m_frame.surface());
}

// Defined here rather than in the header because the unique_ptr needs the complete
// `BitmapGlyphCache` to delete it.
Renderer::~Renderer() {
    if (m_cr) cairo_destroy(m_cr);
}

// Resets what an earlier frame may have left on the context, namely matrix, clip, operator and
// open entries, before visiting the tree.
void Renderer::render(Node* root, Texts texts) {
    m_textsShown = texts == Texts::Shown;
    cairo_identity_matrix(m_cr);
    cairo_reset_clip(m_cr);
    // SOURCE replaces the old pixels outright; OVER must be back before the visit, or translucent
    // nodes would overwrite what lies behind them instead of blending with it.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(m_cr, 0, 0, 0);
    cairo_paint(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    m_stack.clear();
    if (root) root->visit(*this);
    // Cairo may hold back drawing; the flush completes it before anyone reads the frame's pixels
    // directly.
    cairo_surface_flush(m_frame.surface());
}

void Renderer::setTransform(const VisitState& state) {
    const AffineTransform& t = state.world;
    // Design space has y up; the frame's rows run down.
    cairo_matrix_t m;
    // World y is subtracted from the frame height, which negates b and d. With a height of 1136
    // and ty = 100 the node's origin lands on row 1036, and a point 50 above it, at scale 1, on
    // row 986. `cairo_set_matrix` replaces the old matrix, so nothing accumulates from node to
    // node.
    cairo_matrix_init(&m, t.a, -t.b, t.c, -t.d, t.tx, m_height - t.ty);
    cairo_set_matrix(m_cr, &m);
}

void Renderer::setSource(const Color3B& colour, double alpha) {
    cairo_set_source_rgba(m_cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, alpha);
}

// Decides whether a node takes part at all and opens its clip. A false return comes before
// anything is saved or pushed, so `endNode` may be called only for nodes that got true.
bool Renderer::beginNode(Node& node, const VisitState& state) {
    // A node squashed flat (scale 0, a flip at 90 degrees) shows nothing, nor do its children;
    // Cairo also refuses such a matrix.
    if (std::fabs(state.world.determinant()) < 1e-9f) return false;
    // With cascading opacity the children would be invisible too, so the whole branch is dropped.
    // Without it the children may still show, so the visit goes on and `drawNode` skips just this
    // node.
    if (state.opacity == 0 && node.isCascadeOpacityEnabled()) return false;

    // One entry is pushed for a node without a clip as well, marked Nothing, so that pushes and
    // pops stay paired.
    Entry entry;
    if (auto* clip = dynamic_cast<ClippingNode*>(&node)) {
        if (clip->getStencil()) {
            cairo_save(m_cr);
            // The save above comes first in both cases: it lets `endNode` undo an exact clip, and
            // it is the one `finishClipping` restores after compositing a mask.
            if (clipToStencilPath(*clip, state)) {
                entry.pushed = Pushed::Saved;
            } else {
                // The group is opened under the identity matrix so that, once popped, its pattern
                // lines up with the frame's pixels. Until then the node and its children draw into
                // the group, not into the frame.
                cairo_identity_matrix(m_cr);
                cairo_push_group(m_cr);
                entry.pushed = Pushed::Group;
                entry.clipping = clip;
            }
        }
    } else if (auto* widget = dynamic_cast<Widget*>(&node); widget && widget->isClippingEnabled()) {
        const Size& size = node.getContentSize();
        // The content box is added in node space, so the clip turns and scales with the widget.
        // `cairo_clip` intersects with the clip already in force, so a clipping widget inside
        // another shows only in their common area.
        cairo_save(m_cr);
        setTransform(state);
        cairo_rectangle(m_cr, 0, 0, size.width, size.height);
        cairo_clip(m_cr);
        entry.pushed = Pushed::Saved;
    }
    m_stack.push_back(entry);
    return true;
}

void Renderer::endNode(Node& node, const VisitState& state) {
    (void)node;
    if (m_stack.empty()) return;
    // Taken off the stack before `finishClipping` runs, because that visits the stencil, whose
    // nodes push and pop entries of their own.
    const Entry entry = m_stack.back();
    m_stack.pop_back();
    if (entry.pushed == Pushed::Saved) {
        cairo_restore(m_cr);
    } else if (entry.pushed == Pushed::Group) {
        finishClipping(*entry.clipping, state);
    }
}

// Tries to use the stencil's outlines as a clip path, which avoids two off-screen groups. Each
// false return comes before `m_cr` is touched, so `beginNode` can still fall back to the mask. On
// success the clip stays in force until `endNode` restores the context.
bool Renderer::clipToStencilPath(ClippingNode& clip, const VisitState& state) {
    auto* shapes = dynamic_cast<DrawNode*>(clip.getStencil());
    // A plain shape stencil becomes an exact clip path; anything else is drawn as a mask.
    if (!shapes || clip.isInverted() || clip.getAlphaThreshold() < 1.0f ||
        shapes->getChildrenCount() > 0 || !shapes->isVisible())
        return false;
    // Only the matrix is filled in: a path has no colour or opacity, so those of the node don't
    // matter here.
    VisitState stencilState;
    stencilState.world = state.world * shapes->nodeToParentTransform();
    if (std::fabs(stencilState.world.determinant()) < 1e-9f) return false;
    setTransform(stencilState);
    cairo_new_path(m_cr);
    pathShapes(*shapes);
    // With the winding rule, the overlap of two shapes traced in the same direction stays inside
    // the clip; even-odd would punch a hole there. It has to be set explicitly because
    // `drawShapes` leaves even-odd on the context.
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cr);
    return true;
}

// Composites a clipping node that was drawn into a group: takes the finished content, draws the
// stencil into a second, alpha-only group, adjusts that mask if asked to, and paints the content
// through it.
void Renderer::finishClipping(ClippingNode& clip, const VisitState& state) {
    cairo_identity_matrix(m_cr);
    cairo_pattern_t* content = cairo_pop_group(m_cr);
    cairo_push_group_with_content(m_cr, CAIRO_CONTENT_ALPHA);
    // The stencil is visited with the clipping node's state, like a child, so it passes through
    // `beginNode`, `drawNode` and `endNode` of this same renderer and may hold any kind of node.
    clip.getStencil()->visit(*this, state);
    cairo_identity_matrix(m_cr);
    cairo_pattern_t* mask = cairo_pop_group(m_cr);

    const bool threshold = clip.getAlphaThreshold() < 1.0f;
    cairo_surface_t* surface = nullptr;
    // With a threshold of 1 or more and no inversion, the stencil's alpha is used as drawn, soft
    // edges included. Otherwise the mask bytes are rewritten, which requires an image surface with
    // one alpha byte per pixel.
    if ((threshold || clip.isInverted()) &&
        cairo_pattern_get_surface(mask, &surface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8) {
        // Pending drawing must reach the memory before the bytes are read, and
        // `cairo_surface_mark_dirty` must follow the edit so that Cairo doesn't rely on old
        // contents.
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        // A threshold of 0.5 gives lround(127.5) = 128, so alpha 128 becomes 0 and 129 becomes
        // 255.
        const int limit = static_cast<int>(std::lround(clip.getAlphaThreshold() * 255.0f));
        for (int y = 0; y < h; ++y) {
            // Rows are stepped by the stride, as Cairo may pad them beyond the width.
            unsigned char* row = data + y * stride;
            for (int x = 0; x < w; ++x) {
                unsigned char a = row[x];
                if (threshold) a = a > limit ? 255 : 0;
                // Inversion follows the threshold, so it swaps the hard 0 and 255; without a
                // threshold it reverses the soft alpha, 64 becoming 191.
                if (clip.isInverted()) a = static_cast<unsigned char>(255 - a);
                row[x] = a;
            }
        }
        cairo_surface_mark_dirty(surface);
    }
    cairo_set_source(m_cr, content);
    cairo_mask(m_cr, mask);
    // Both patterns came from `cairo_pop_group`, which hands ownership to the caller. The restore
    // after them closes the save made in `beginNode`.
    cairo_pattern_destroy(mask);
    cairo_pattern_destroy(content);
    cairo_restore(m_cr);
}

void Renderer::drawNode(Node& node, const VisitState& state) {
    // A fade covers the frame, not a box of its own, hence the identity matrix and a plain paint.
    // It is handled ahead of the opacity test because its strength comes from the overlay opacity.
    if (auto* fade = dynamic_cast<TransitionFade*>(&node)) {
        if (fade->getOverlayOpacity() == 0) return;
        cairo_identity_matrix(m_cr);
        setSource(fade->getOverlayColor(), fade->getOverlayOpacity() / 255.0);
        cairo_paint(m_cr);
        return;
    }
    if (state.opacity == 0) return;
    setTransform(state);
    // The first cast that succeeds wins, so a type derived from another one in this chain must be
    // tested before its base. A node that matches none draws nothing itself.
    if (auto* button = dynamic_cast<Button*>(&node)) {
        drawButton(*button, state);
    } else if (auto* box = dynamic_cast<EditBox*>(&node)) {
        drawEditBox(*box, state);
    } else if (auto* slider = dynamic_cast<Slider*>(&node)) {
        drawSlider(*slider, state);
    } else if (auto* bar = dynamic_cast<LoadingBar*>(&node)) {
        drawLoadingBar(*bar, state);
    } else if (auto* timer = dynamic_cast<ProgressTimer*>(&node)) {
        drawProgressTimer(*timer, state);
    } else if (auto* bmText = dynamic_cast<TextBMFont*>(&node)) {
        // Pure text nodes are skipped here when texts are hidden. `drawButton` and `drawEditBox`
        // test the flag themselves, since their images must still appear.
        if (m_textsShown) drawBitmapText(*bmText, state);
    } else if (auto* text = dynamic_cast<Text*>(&node)) {
        if (m_textsShown) drawTextLines(*text, state);
    } else if (auto* view = dynamic_cast<ImageView*>(&node)) {
        drawImageView(*view, state);
    } else if (auto* sprite = dynamic_cast<Sprite*>(&node)) {
        drawSprite(*sprite, state);
    } else if (auto* panel = dynamic_cast<Panel*>(&node)) {
        drawPanel(*panel, state);
    } else if (auto* shapes = dynamic_cast<DrawNode*>(&node)) {
        drawShapes(*shapes, state);
    }
}

// Callers get the image already multiplied by the inherited colour and leave its lifetime to the
// cache: they don't destroy it. They must be ready for null.
cairo_surface_t* Renderer::imageFor(const std::string& name, const VisitState& state) {
    return ImageCache::getInstance()->tinted(name, state.color);
}

void Renderer::drawImage(cairo_surface_t* image, float w, float h, double alpha, bool flipX) {
    // A size of zero would give a matrix that can't be inverted, which puts `m_cr` into a lasting
    // error state in which later drawing is ignored.
    if (!image || w <= 0 || h <= 0) return;
    const int iw = imageWidth(image);
    const int ih = imageHeight(image);
    if (iw <= 0 || ih <= 0) return;
    cairo_save(m_cr);
    // Mirrors within the node's own box: x = 0 maps to w and x = w to 0, so the image stays in
    // place.
    if (flipX) {
        cairo_translate(m_cr, w, 0);
        cairo_scale(m_cr, -1, 1);
    }
    // Moves the origin to the top edge and turns y down, so drawing goes on in image pixels. A 100
    // x 50 image on a 200 x 100 node gets the scale (2, -2): pixel corner (0, 0) lands at (0, 100)
    // and (100, 50) at (200, 0).
    cairo_translate(m_cr, 0, h);
    cairo_scale(m_cr, w / iw, -h / ih);
    cairo_set_source_surface(m_cr, image, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(m_cr);
    // Padding repeats the border pixels, so bilinear filtering doesn't blend the edges of a
    // stretched image with transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_rectangle(m_cr, 0, 0, iw, ih);
    fillOrPaint(m_cr, alpha);
    cairo_restore(m_cr);
}

void Renderer::drawImagePart(cairo_surface_t* image, double sx, double sy, double sw, double sh,
                             double dx, double dy, double dw, double dh, double alpha) {
    // Callers pass a non-null image. Empty pieces are normal, such as a nine-patch whose caps fill
    // the widget, and are dropped before they could cause a division by zero.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    cairo_save(m_cr);
    cairo_translate(m_cr, dx, dy + dh);
    cairo_scale(m_cr, dw / sw, -dh / sh);
    // A piece of its own, so that filtering at its edges never reaches the neighbouring piece.
    cairo_surface_t* piece = cairo_surface_create_for_rectangle(image, sx, sy, sw, sh);
    cairo_set_source_surface(m_cr, piece, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(m_cr);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_rectangle(m_cr, 0, 0, sw, sh);
    fillOrPaint(m_cr, alpha);
    cairo_restore(m_cr);
    cairo_surface_destroy(piece);
}

// Cuts the image into three rows and three columns; corners keep their size, edges stretch along
// one axis and the centre along both. `insets` is the stretching centre in image pixels, measured
// from the top left.
void Renderer::drawNinePatch(cairo_surface_t* image, const Rect& insets, float w, float h,
                             double alpha) {
    if (!image || w <= 0 || h <= 0) return;
    const double iw = imageWidth(image);
    const double ih = imageHeight(image);
    double left, right, top, bottom;
    if (insets.size.width <= 0 || insets.size.height <= 0) {
        // No insets given: the middle third stretches.
        left = right = iw / 3.0;
        top = bottom = ih / 3.0;
    } else {
        // On an image 30 wide, a centre from x = 12 with a width of 6 leaves caps of 12 and 30 -
        // 12 - 6 = 12. The far caps are limited to what the near ones leave, so the source centre
        // can't become negative even if the insets reach outside the image.
        left = std::clamp<double>(insets.origin.x, 0, iw);
        top = std::clamp<double>(insets.origin.y, 0, ih);
        right = std::clamp<double>(iw - insets.origin.x - insets.size.width, 0, iw - left);
        bottom = std::clamp<double>(ih - insets.origin.y - insets.size.height, 0, ih - top);
    }
    // The caps keep their size unless the widget is smaller than both together.
    double dl = left, dr = right, dt = top, db = bottom;
    // Caps of 10 and 10 on a widget 10 wide are scaled by 0.5 to 5 each, which leaves no centre
    // column. The two axes shrink independently.
    if (dl + dr > w) {
        const double f = w / (dl + dr);
        dl *= f;
        dr *= f;
    }
    if (dt + db > h) {
        const double f = h / (dt + db);
        dt *= f;
        db *= f;
    }
    const double srcX[3] = {0, left, iw - right};
    const double srcW[3] = {left, iw - left - right, right};
    const double srcY[3] = {0, top, ih - bottom};
    const double srcH[3] = {top, ih - top - bottom, bottom};
    const double dstX[3] = {0, dl, w - dr};
    const double dstW[3] = {dl, w - dl - dr, dr};
    // Destination rows in node space (y up): the image's top row is drawn highest.
    const double dstY[3] = {h - dt, db, 0};
    const double dstH[3] = {dt, h - dt - db, db};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            drawImagePart(image, srcX[col], srcY[row], srcW[col], srcH[row], dstX[col], dstY[row],
                          dstW[col], dstH[row], alpha);
        }
    }
}

// `x` and `baseline` are in node space. No colour is passed, so the caller must call `setSource`
// first.
void Renderer::drawString(const std::string& font, float size, const std::string& line, float x,
                          float baseline) {
    if (line.empty()) return;
    cairo_save(m_cr);
    cairo_translate(m_cr, x, baseline);
    // Glyphs are drawn with y running down; without this second flip the letters would stand on
    // their heads.
    cairo_scale(m_cr, 1, -1);
    TextPainter::getInstance()->drawLine(m_cr, font, size, line);
    cairo_restore(m_cr);
}

// Places the lines from the top of the text block downwards. Only the block's height matters for
// the vertical alignment: a block 60 high centred in a node 100 high starts at y = 80, leaving 20
// above and below.
void Renderer::drawTextLines(const Text& text, const VisitState& state) {
    const TextBlock& block = text.getTextBlock();
    if (block.lines.empty()) return;
    const Size& size = text.getContentSize();
    float top = size.height;
    if (text.getTextVerticalAlignment() == TextVAlignment::Center) {
        top = (size.height + block.height) * 0.5f;
    } else if (text.getTextVerticalAlignment() == TextVAlignment::Bottom) {
        top = block.height;
    }
    // The part of the line height that the glyphs don't use, split evenly above and below them.
    // With a line height of 30, ascender 20 and descender -5 it is 5; from a top of 60 the
    // baselines are 60 - 2.5 - 20 = 37.5 and then 7.5.
    const float leading = block.lineHeight - (block.ascender - block.descender);
    setSource(multiply(text.getTextColor(), state.color), alphaOf(state));
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const TextLine& line = block.lines[i];
        float x = 0;
        if (text.getTextHorizontalAlignment() == TextHAlignment::Center) {
            x = (size.width - line.width) * 0.5f;
        } else if (text.getTextHorizontalAlignment() == TextHAlignment::Right) {
            x = size.width - line.width;
        }
        const float baseline =
            top - static_cast<float>(i) * block.lineHeight - leading * 0.5f - block.ascender;
        drawString(text.getFontName(), text.getFontSize(), line.text, x, baseline);
    }
}

// The content size decides how large the texture appears, whatever its pixel size. A null image is
// left to `drawImage`, which then draws nothing.
void Renderer::drawSprite(Sprite& sprite, const VisitState& state) {
    const Size& size = sprite.getContentSize();
    drawImage(imageFor(sprite.getTexture(), state), size.width, size.height, alphaOf(state),
              sprite.isFlippedX());
}

void Renderer::drawImageView(ImageView& view, const VisitState& state) {
    const Size& size = view.getContentSize();
    cairo_surface_t* image = imageFor(view.getTexture(), state);
    if (view.isScale9Enabled()) {
        drawNinePatch(image, view.getCapInsets(), size.width, size.height, alphaOf(state));
    } else {
        drawImage(image, size.width, size.height, alphaOf(state));
    }
}

void Renderer::drawButton(Button& button, const VisitState& state) {
    const Size& size = button.getContentSize();
    // A copy, so that the state tint reaches both the image and the title while `state` itself
    // stays as the visit passed it.
    VisitState look = state;
    const bool disabled = !button.isEnabled() || !button.isBright();
    // Tinting stands in for an image the button doesn't have; one with its own image for the state
    // keeps its colours. Disabled takes precedence, so a highlighted but disabled button gets no
    // pressed tint.
    if (disabled && button.getDisabledTexture().empty()) {
        look.color = multiply(look.color, kDisabledTint);
    } else if (!disabled && button.isHighlighted() && button.getPressedTexture().empty()) {
        look.color = multiply(look.color, kPressedTint);
    }
    cairo_surface_t* image = imageFor(button.getCurrentTexture(), look);
    if (button.isScale9Enabled()) {
        drawNinePatch(image, button.getCapInsets(), size.width, size.height, alphaOf(state));
    } else {
        drawImage(image, size.width, size.height, alphaOf(state));
    }
    if (button.getTitleText().empty() || !m_textsShown) return;
    auto* metrics = FontMetrics::getInstance();
    const TextBlock block =
        metrics->layout(button.getTitleFontName(), button.getTitleText(), button.getTitleFontSize());
    const float leading = block.lineHeight - (block.ascender - block.descender);
    const float top = (size.height + block.height) * 0.5f;
    // The title uses the tinted colour too and dims with the image: a white title on a button
    // darkened for being disabled is drawn at 150, 150, 150.
    setSource(multiply(button.getTitleColor(), look.color), alphaOf(state));
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const float baseline =
            top - static_cast<float>(i) * block.lineHeight - leading * 0.5f - block.ascender;
        drawString(button.getTitleFontName(), button.getTitleFontSize(), block.lines[i].text,
                   (size.width - block.lines[i].width) * 0.5f, baseline);
    }
}

void Renderer::drawPanel(Panel& panel, const VisitState& state) {
    const Size& size = panel.getContentSize();
    // The colour goes down first and so lies behind the image. Its own opacity multiplies the
    // inherited one, 128 and 128 giving about a quarter, and doesn't affect the image.
    if (panel.getBackGroundColorOpacity() > 0) {
        setSource(multiply(panel.getBackGroundColor(), state.color),
                  alphaOf(state) * panel.getBackGroundColorOpacity() / 255.0);
        cairo_rectangle(m_cr, 0, 0, size.width, size.height);
        cairo_fill(m_cr);
    }
    if (!panel.getBackGroundImage().empty()) {
        drawImage(imageFor(panel.getBackGroundImage(), state), size.width, size.height,
                  alphaOf(state));
    }
}

void Renderer::drawEditBox(EditBox& box, const VisitState& state) {
    const Size& size = box.getContentSize();
    if (!box.getBackgroundImage().empty()) {
        drawNinePatch(imageFor(box.getBackgroundImage(), state), Rect(), size.width, size.height,
                      alphaOf(state));
    }
    // An empty box that is being edited shows no placeholder, just the caret.
    const bool placeholder = box.getText().empty() && !box.isEditing();
    const std::string& shown = placeholder ? box.getPlaceHolder() : box.getText();
    std::string font = box.getFontName();
    float fontSize = box.getFontSize();
    Color3B colour = box.getFontColor();
    if (placeholder) {
        if (!box.getPlaceholderFontName().empty()) font = box.getPlaceholderFontName();
        fontSize = box.getPlaceholderFontSize();
        colour = box.getPlaceholderFontColor();
    }
    // The caret counts as text here: with texts hidden only the background image is drawn.
    if (!m_textsShown) return;
    auto* metrics = FontMetrics::getInstance();
    const TextBlock block = metrics->layout(font, shown, fontSize);
    // The box shows a single line; further lines of the layout are not drawn.
    const std::string line = block.lines.empty() ? std::string() : block.lines.front().text;
    // Centres the span from descender to ascender. In a box 60 high with ascender 20 and descender
    // -5 the baseline is 30 - 7.5 = 22.5, so the glyphs reach from 17.5 to 42.5.
    const float baseline = size.height * 0.5f - (block.ascender + block.descender) * 0.5f;
    cairo_save(m_cr);
    cairo_rectangle(m_cr, 0, 0, size.width, size.height);
    // Text wider than the box is cut off at its edges, and so is the caret.
    cairo_clip(m_cr);
    setSource(multiply(colour, state.color), alphaOf(state));
    const float width = block.lines.empty() ? 0.0f : block.lines.front().width;
    drawString(font, fontSize, line, box.textStartX(width), baseline);
    if (box.isEditing()) {
        // The caret is placed by the measured width of the edited text, in the same font and size
        // as the line. It takes the text colour, still set as source, and at size 20 reaches 11
        // above and below the middle.
        const float edited = metrics->measureWidth(font, box.getEditedText(), fontSize);
        cairo_rectangle(m_cr, box.caretX(edited), size.height * 0.5f - fontSize * 0.55f, 2.0,
                        fontSize * 1.1f);
        cairo_fill(m_cr);
    }
    cairo_restore(m_cr);
}

void Renderer::drawSlider(Slider& slider, const VisitState& state) {
    const Size& size = slider.getContentSize();
    const double alpha = alphaOf(state);
    drawImage(imageFor(slider.getBarTexture(), state), size.width, size.height, alpha);
    // At 25 percent of a 200 wide slider this is 50. The progress image keeps its full size and is
    // uncovered up to there, so it doesn't stretch as the value changes.
    const float filled = size.width * slider.getPercent() / 100.0f;
    if (cairo_surface_t* progress = imageFor(slider.getProgressBarTexture(), state)) {
        cairo_save(m_cr);
        cairo_rectangle(m_cr, 0, 0, filled, size.height);
        cairo_clip(m_cr);
        drawImage(progress, size.width, size.height, alpha);
        cairo_restore(m_cr);
    }
    std::string ball = slider.getBallTexture();
    if (!slider.isEnabled() && !slider.getBallDisabledTexture().empty()) {
        ball = slider.getBallDisabledTexture();
    } else if (slider.isHighlighted() && !slider.getBallPressedTexture().empty()) {
        ball = slider.getBallPressedTexture();
    }
    if (cairo_surface_t* image = imageFor(ball, state)) {
        const int bw = imageWidth(image);
        const int bh = imageHeight(image);
        cairo_save(m_cr);
        // The ball keeps its pixel size and is centred on the end of the filled part, so at 0 and
        // 100 percent half of it extends beyond the bar.
        cairo_translate(m_cr, filled - bw * 0.5, size.height * 0.5 - bh * 0.5);
        drawImage(image, static_cast<float>(bw), static_cast<float>(bh), alpha);
        cairo_restore(m_cr);
    }
}

void Renderer::drawLoadingBar(LoadingBar& bar, const VisitState& state) {
    const Size& size = bar.getContentSize();
    cairo_surface_t* image = imageFor(bar.getTexture(), state);
    const Rect filled = bar.getFilledRect();
    if (!image || filled.size.width <= 0) return;
    if (bar.isScale9Enabled()) {
        // A nine-patch bar grows with its caps intact instead of being uncovered.
        cairo_save(m_cr);
        cairo_translate(m_cr, filled.origin.x, filled.origin.y);
        drawNinePatch(image, Rect(), filled.size.width, filled.size.height, alphaOf(state));
        cairo_restore(m_cr);
        return;
    }
    // Here the image is laid out over the full bar and the filled rectangle just clips it.
    cairo_save(m_cr);
    cairo_rectangle(m_cr, filled.origin.x, filled.origin.y, filled.size.width, filled.size.height);
    cairo_clip(m_cr);
    drawImage(image, size.width, size.height, alphaOf(state));
    cairo_restore(m_cr);
}

// The timer draws its sprite's texture itself, in the timer's own matrix, so the sprite's opacity
// and colour must be combined with the inherited ones by hand: 128 and 128 give 64.
void Renderer::drawProgressTimer(ProgressTimer& timer, const VisitState& state) {
    Sprite* sprite = timer.getSprite();
    if (!sprite || timer.getPercentage() <= 0) return;
    VisitState look = state;
    look.opacity = static_cast<uint8_t>(state.opacity * sprite->getOpacity() / 255);
    look.color = multiply(state.color, sprite->getColor());
    const Size size = sprite->getContentSize();
    cairo_surface_t* image = imageFor(sprite->getTexture(), look);
    if (!image) return;
    cairo_save(m_cr);
    if (timer.getType() == ProgressTimer::Type::Bar) {
        const Rect r = timer.getBarRect();
        cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_clip(m_cr);
    } else if (timer.getPercentage() < 100) {
        // A sweep from twelve o'clock, clockwise on screen (counter-clockwise reversed).
        const double cx = timer.getMidpoint().x * size.width;
        const double cy = timer.getMidpoint().y * size.height;
        // The diagonal reaches every corner from any midpoint inside the sprite, so the arc itself
        // never shows: 30 x 40 gives 50 + 1.
        const double radius = std::hypot(size.width, size.height) + 1.0;
        // In this y-up space a quarter turn points upwards and falling angles run clockwise on
        // screen. At 25 percent the sweep ends at angle 0, pointing right, and uncovers the upper
        // right part.
        const double start = kPi / 2;
        const double sweep = 2 * kPi * timer.getPercentage() / 100.0;
        cairo_move_to(m_cr, cx, cy);
        if (timer.isReverseDirection()) {
            cairo_arc(m_cr, cx, cy, radius, start, start + sweep);
        } else {
            cairo_arc_negative(m_cr, cx, cy, radius, start, start - sweep);
        }
        cairo_close_path(m_cr);
        cairo_clip(m_cr);
    }
    drawImage(image, size.width, size.height, alphaOf(look), sprite->isFlippedX());
    cairo_restore(m_cr);
}

// Walks the string with a pen in unscaled font units. Characters the font lacks are skipped
// without moving the pen.
void Renderer::drawBitmapText(TextBMFont& text, const VisitState& state) {
    const BitmapFont* font = text.getFont();
    if (!font || font->empty()) return;
    cairo_surface_t* page = imageFor(font->getPageImage(), state);
    if (!page) return;
    const double lineHeight = font->getLineHeight();
    const AffineTransform& t = state.world;
    // Upright and not mirrored: each glyph goes onto whole frame pixels at its drawn size.
    const bool upright = std::fabs(t.b) < 1e-6f && std::fabs(t.c) < 1e-6f && t.a > 0 && t.d > 0;
    // The page is already tinted, so the colour belongs in the key; otherwise the glyph cache
    // couldn't tell the same glyph in two colours apart.
    const std::string pageKey = font->getPageImage() + "#" + std::to_string(state.color.r) + "," +
                                std::to_string(state.color.g) + "," + std::to_string(state.color.b);
    double pen = 0;
    for (char32_t c : utf8::decode(text.getString())) {
        const BitmapFont::Glyph* g = font->glyph(c);
        if (!g) continue;
        const double x = pen + g->xOffset;
        const double top = lineHeight - g->yOffset;  // node space, y up
        // Advanced before drawing, so a glyph that yields no image, a blank for instance, still
        // takes up its width.
        pen += g->xAdvance;
        if (!upright) {
            drawImagePart(page, g->x, g->y, g->width, g->height, x, top - g->height, g->width,
                          g->height, alphaOf(state));
            continue;
        }
        // Position and size are rounded separately to whole pixels, which keeps the glyphs from
        // being resampled between pixels. With height 1136, ty = 100, scale 1 and top = 40 the row
        // is 1136 - 140 = 996.
        const long left = std::lround(t.tx + t.a * x);
        const long row = std::lround(m_height - (t.ty + t.d * top));
        const int w = static_cast<int>(std::lround(t.a * g->width));
        const int h = static_cast<int>(std::lround(t.d * g->height));
        cairo_surface_t* sized = m_glyphs->glyph(page, pageKey, *g, w, h);
        if (!sized) continue;
        cairo_save(m_cr);
        // `left` and `row` are frame pixels already, so the node's matrix must not apply again.
        // The cached image stays with `m_glyphs` and isn't destroyed here.
        cairo_identity_matrix(m_cr);
        cairo_set_source_surface(m_cr, sized, static_cast<double>(left), static_cast<double>(row));
        cairo_rectangle(m_cr, static_cast<double>(left), static_cast<double>(row), w, h);
        fillOrPaint(m_cr, alphaOf(state));
        cairo_restore(m_cr);
    }
}

// Adds the outlines to the current path without painting; `clipToStencilPath` sets the matrix and
// turns the result into a clip.
void Renderer::pathShapes(const DrawNode& node) {
    for (const DrawNode::Shape& shape : node.getShapes()) {
        if (shape.kind == DrawNode::Shape::Kind::Dot) {
            if (shape.vertices.empty()) continue;
            // Without a new sub-path `cairo_arc` would draw a line from the previous shape to the
            // start of the circle.
            cairo_new_sub_path(m_cr);
            cairo_arc(m_cr, shape.vertices[0].x, shape.vertices[0].y, shape.radius, 0, 2 * kPi);
            cairo_close_path(m_cr);
            continue;
        }
        // Fewer than three corners enclose no area and add nothing to a clip.
        if (shape.vertices.size() < 3) continue;
        cairo_move_to(m_cr, shape.vertices[0].x, shape.vertices[0].y);
        for (size_t i = 1; i < shape.vertices.size(); ++i)
            cairo_line_to(m_cr, shape.vertices[i].x, shape.vertices[i].y);
        cairo_close_path(m_cr);
    }
}

void Renderer::drawShapes(DrawNode& node, const VisitState& state) {
    // One shape at a time: overlapping shapes each keep their own colour.
    for (const DrawNode::Shape& shape : node.getShapes()) {
        cairo_new_path(m_cr);
        if (shape.kind == DrawNode::Shape::Kind::Dot) {
            if (shape.vertices.empty()) continue;
            cairo_arc(m_cr, shape.vertices[0].x, shape.vertices[0].y, shape.radius, 0, 2 * kPi);
            cairo_close_path(m_cr);
        } else {
            // Two points are enough here, unlike in `pathShapes`: they have no area to fill, but
            // the border can still stroke the line between them.
            if (shape.vertices.size() < 2) continue;
            cairo_move_to(m_cr, shape.vertices[0].x, shape.vertices[0].y);
            for (size_t i = 1; i < shape.vertices.size(); ++i)
                cairo_line_to(m_cr, shape.vertices[i].x, shape.vertices[i].y);
            cairo_close_path(m_cr);
        }
        const Color3B tint = state.color;
        // Shape colours run from 0 to 1 and the tint from 0 to 255, so only the tint is divided:
        // 1.0 under 150 gives about 0.59.
        auto source = [&](const Color4F& c) {
            cairo_set_source_rgba(m_cr, c.r * tint.r / 255.0, c.g * tint.g / 255.0,
                                  c.b * tint.b / 255.0, c.a * alphaOf(state));
        };
        source(shape.fill);
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
        // The path is kept for the stroke. The border is painted second and straddles the outline,
        // so a width of 4 covers 2 of the fill; the width is in node units and scales with the
        // node.
        cairo_fill_preserve(m_cr);
        if (shape.borderWidth > 0) {
            source(shape.border);
            cairo_set_line_width(m_cr, shape.borderWidth);
            cairo_stroke_preserve(m_cr);
        }
        cairo_new_path(m_cr);
    }
}

}  // namespace vd
