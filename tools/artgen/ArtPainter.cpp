/*
 * Paints small interface and scene images with cairo and Pango, and returns them as PNG bytes.
 * paintImage makes a transparent surface the size of the request, picks a painter by style name
 * and encodes what it drew; paintFont lays glyphs out in one row and writes a matching text
 * description with their positions. The painters share one cairo context, so the source, line
 * width and line cap set by one step stay in force for the next, while a plain fill or stroke
 * empties the path and the preserve variants keep it. Coordinates are pixels with y growing
 * downwards, so angles grow clockwise. Failures are reported through an error string together with
 * an empty image or a false result.
 */
#include "tools/artgen/ArtPainter.h"
#include "tools/artgen/ScenePainter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Channels run from 0 to 1 and alpha is not premultiplied. The default is opaque black.
struct Rgb {
    double r = 0, g = 0, b = 0, a = 1;
};

// Accepts '#' followed by six hex digits, or eight when alpha is given; another length, an empty
// string or a missing '#' yields the fallback, which is how each painter gets its default colour.
// For example "#FF8000" gives r = 1, g = 128/255 = 0.502, b = 0 and alpha 1. The length test also
// guarantees that channel(7) is read only when those digits exist.
Rgb parseColour(const std::string& text, const Rgb& fallback) {
    if (text.size() != 7 && text.size() != 9) return fallback;
    if (text[0] != '#') return fallback;
    auto channel = [&](size_t at) { return std::stoi(text.substr(at, 2), nullptr, 16) / 255.0; };
    Rgb c{channel(1), channel(3), channel(5), text.size() == 9 ? channel(7) : 1.0};
    return c;
}

// Linear blend of all four channels: t = 0 gives a and t = 1 gives b. t is not clamped, so callers
// keep it between 0 and 1.
Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Rgb lighter(const Rgb& c, double t) { return mix(c, {1, 1, 1, c.a}, t); }
// Equals scaling each colour channel by 1 - t, with alpha kept: 0.6 with t = 0.25 becomes 0.45.
Rgb darker(const Rgb& c, double t) { return mix(c, {0, 0, 0, c.a}, t); }
// The weights add up to 1, so white stays white and black stays black. Pure red becomes a gray of
// 0.3. Alpha is kept, so a disabled image is as opaque as an enabled one.
Rgb grayOf(const Rgb& c) {
    const double l = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
    return {l, l, l, c.a};
}

void source(cairo_t* cr, const Rgb& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Deterministic noise from the path, so the same manifest always gives the same files.
class Random {
public:
    // Each byte is mixed in by XOR and then multiplied, so the order of characters matters as well
    // as their values. The multiplication wraps modulo 2^64, which is well defined for unsigned
    // integers.
    explicit Random(const std::string& seed) {
        for (unsigned char ch : seed) m_state = (m_state ^ ch) * 1099511628211ull;
    }
    // Advances the state and keeps its top 53 bits, as many as a double holds exactly, so the
    // result is at least 0 and below 1. The sequence depends on the number of calls so far: an
    // extra draw anywhere changes everything drawn after it.
    double next() {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(m_state >> 11) / static_cast<double>(1ull << 53);
    }

private:
    uint64_t m_state = 1469598103934665603ull;
};

// Only adds an outline to the path; the caller sets a source and fills, strokes or clips. The
// radius is cut to half the shorter side, so a 100 by 40 box with r = 50 gets r = 20 and becomes a
// pill. The four arcs run clockwise from the top right corner, and cairo joins them with the
// straight edges.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    // Without a new sub-path, cairo would draw a line from any earlier current point to the first
    // arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Sets the source and draws nothing itself. y0 and y1 are positions in the image, not in the
// shape, and beyond them the end colours simply continue.
void verticalGradient(cairo_t* cr, double y0, double y1, const Rgb& top, const Rgb& bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so this gives up only the one taken at
    // creation.
    cairo_pattern_destroy(p);
}

// The defaults give white bold sans text without rim or shadow, so a painter sets only what
// differs. Lengths are in pixels.
struct CaptionStyle {
    Rgb colour{1, 1, 1, 1};
    bool serif = false;
    bool bold = true;
    double maxSize = 0;       // 0: from the box height
    double outline = 0;       // stroke width around the glyphs
    Rgb outlineColour{0, 0, 0, 0.6};
    double shadow = 0;        // offset of a soft shadow
};

// Centres `text` in the box, shrinking the font until it fits.
void caption(cairo_t* cr, const std::string& text, double x, double y, double w, double h,
             const CaptionStyle& style) {
    // Lets painters such as button, badge and icon pass their text on without checking whether
    // there is any.
    if (text.empty()) return;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Gray antialiasing keeps coloured fringes out of a transparent image. With hinting off, glyph
    // shapes and widths scale smoothly, so the shrinking loop below sees steady changes.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The layout may have cached results from the old options, so it must be told that its context
    // was altered behind its back.
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = pango_font_description_from_string(
        style.serif ? "Noto Serif CJK SC" : "Noto Sans CJK SC");
    pango_font_description_set_weight(desc, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_text(layout, text.c_str(), -1);
    double size = style.maxSize > 0 ? style.maxSize : h * 0.5;
    PangoRectangle ink, logical;
    // Each pass cuts the size by 8% until the text takes at most 88% of the width and 110% of the
    // height. In a box 200 wide the limit is 176: text measuring 240 shrinks to about 221, 203,
    // 187 and then 172, which fits after four cuts. The loop also ends once the size is 8 or less,
    // so it always finishes, and very long text may then spill out of its box.
    for (;;) {
        pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        if ((logical.width <= w * 0.88 && logical.height <= h * 1.1) || size <= 8) break;
        size *= 0.92;
    }
    // The logical rectangle need not start at the layout's origin, so its offset is taken off
    // after centring.
    const double tx = x + (w - logical.width) / 2.0 - logical.x;
    const double ty = y + (h - logical.height) / 2.0 - logical.y;
    // Shadow, rim and glyphs are painted in that order, each over the one before. The rim's stroke
    // is centred on the glyph edge, so the fill covers its inner half and about half of
    // style.outline remains visible.
    if (style.shadow > 0) {
        cairo_move_to(cr, tx + style.shadow, ty + style.shadow);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        pango_cairo_show_layout(cr, layout);
    }
    if (style.outline > 0) {
        cairo_move_to(cr, tx, ty);
        pango_cairo_layout_path(cr, layout);
        source(cr, style.outlineColour);
        cairo_set_line_width(cr, style.outline);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    // The stroke above cleared the path and with it the current point, so the position has to be
    // set again.
    cairo_move_to(cr, tx, ty);
    source(cr, style.colour);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

// Ink-wash hills: layers of soft ridges fading into mist.
void mountains(cairo_t* cr, double w, double h, Random& rnd, const Rgb& ink, double horizon,
               int layers) {
    // Depth runs from 0 for the farthest layer to 1 for the nearest, so four layers get 0, 1/3,
    // 2/3 and 1. Nearer layers sit lower, have flatter ridges and are darker, and they are painted
    // later so that they cover the far ones. The max keeps a single layer from dividing by zero.
    for (int layer = 0; layer < layers; ++layer) {
        const double depth = static_cast<double>(layer) / std::max(1, layers - 1);
        const double base = horizon + depth * h * 0.18;
        const double amp = h * (0.10 + 0.05 * (1 - depth));
        // Three phases and three frequencies are drawn per layer, in this order. Reordering or
        // adding draws changes the hills for every existing path.
        const double p1 = rnd.next() * 6.28, p2 = rnd.next() * 6.28, p3 = rnd.next() * 6.28;
        const double f1 = 1.5 + rnd.next() * 1.5, f2 = 4 + rnd.next() * 3, f3 = 9 + rnd.next() * 5;
        cairo_move_to(cr, 0, h);
        for (int i = 0; i <= 64; ++i) {
            const double x = w * i / 64.0;
            const double u = x / w;
            // The three weights add up to 1, so ridge stays between -1 and 1 and the outline lies
            // from 1.6 amp above base to 0.4 amp below it. The gradient further down starts at
            // that highest possible point, base - amp * 1.6.
            const double ridge = 0.55 * std::sin(u * f1 * kPi + p1) + 0.3 * std::sin(u * f2 * kPi + p2) +
                                 0.15 * std::sin(u * f3 * kPi + p3);
            cairo_line_to(cr, x, base - amp * (0.6 + ridge));
        }
        // Running down to both bottom corners turns the ridge line into a closed area that can be
        // filled.
        cairo_line_to(cr, w, h);
        cairo_close_path(cr);
        Rgb top = ink;
        top.a = 0.22 + 0.5 * depth;
        Rgb bottom = ink;
        bottom.a = 0.02;
        verticalGradient(cr, base - amp * 1.6, base + h * 0.12, top, bottom);
        cairo_fill(cr);
    }
}

// Paints back to front: sky, sun, hills, mist, then the optional text. The sun takes the first
// random number, which puts its centre between 66% and 86% of the width, and the hills use the
// numbers after it.
void landscape(cairo_t* cr, double w, double h, const ArtImage& img, Random& rnd) {
    const Rgb sky = parseColour(img.color, {0.80, 0.85, 0.82, 1});
    verticalGradient(cr, 0, h, lighter(sky, 0.1), {0.97, 0.95, 0.90, 1});
    cairo_paint(cr);
    // A pale sun or moon behind the haze.
    cairo_arc(cr, w * (0.66 + 0.2 * rnd.next()), h * 0.18, std::min(w, h) * 0.09, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0.85, 0.35, 0.25, 0.35);
    cairo_fill(cr);
    mountains(cr, w, h, rnd, darker(sky, 0.75), h * 0.55, 4);
    // Mist over the lowest ridges.
    verticalGradient(cr, h * 0.72, h, {1, 1, 1, 0}, {0.97, 0.95, 0.90, 0.85});
    // The rectangle starts exactly where the mist gradient is fully transparent, so no edge shows
    // at its top.
    cairo_rectangle(cr, 0, h * 0.72, w, h * 0.28);
    cairo_fill(cr);
    if (!img.text.empty()) {
        CaptionStyle style;
        style.serif = true;
        style.colour = {0.15, 0.12, 0.1, 0.85};
        caption(cr, img.text, 0, h * 0.3, w, h * 0.4, style);
    }
}

// Opaque unless the manifest asks otherwise: a pop-up's panel hides the screen under it.
void panel(cairo_t* cr, double w, double h, const ArtImage& img) {
    const Rgb fill = parseColour(img.color, {0.96, 0.92, 0.82, 1});
    const double r = std::min(24.0, std::min(w, h) * 0.15);
    // The inset of 2 leaves room for the outer half, 1.5 pixels, of the border stroked along this
    // same path; otherwise the image edge would cut it off.
    roundedRect(cr, 2, 2, w - 4, h - 4, r);
    // A dark panel carries light text: lift its top only a little so that the text reads
    // over the whole of it.
    const bool dark = 0.2126 * fill.r + 0.7152 * fill.g + 0.0722 * fill.b < 0.3;
    // The fallback fill has a luminance of about 0.92, well above the 0.3 limit, so it counts as
    // light and gets the stronger lift of 0.25.
    verticalGradient(cr, 0, h, lighter(fill, dark ? 0.06 : 0.25), fill);
    cairo_fill_preserve(cr);
    source(cr, darker(fill, 0.45));
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    // This line lies 6 pixels inside the border, so taking 6 off the radius keeps both corners
    // concentric. The floor of 2 keeps them slightly round on small panels.
    roundedRect(cr, 8, 8, w - 16, h - 16, std::max(2.0, r - 6));
    Rgb line = darker(fill, 0.3);
    line.a = 0.5;
    source(cr, line);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (!img.text.empty()) {
        CaptionStyle style;
        style.colour = {0.3, 0.2, 0.1, 1};
        caption(cr, img.text, 0, 0, w, h, style);
    }
}

void button(cairo_t* cr, double w, double h, const ArtImage& img) {
    Rgb base = parseColour(img.color, {0.72, 0.25, 0.18, 1});
    // Gray is applied before pressed, so a button that is both still darkens when pushed. The
    // fallback red turns into a gray of about 0.38 and then, at 78%, about 0.30.
    if (img.gray) base = grayOf(base);
    if (img.pressed) base = darker(base, 0.22);
    const double r = h * 0.32;
    roundedRect(cr, 2, 3, w - 4, h - 5, r);
    verticalGradient(cr, 0, h, lighter(base, 0.28), darker(base, 0.1));
    cairo_fill_preserve(cr);
    source(cr, darker(base, 0.45));
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    // A soft sheen on the upper half.
    roundedRect(cr, 8, 6, w - 16, h * 0.38, r * 0.7);
    cairo_set_source_rgba(cr, 1, 1, 1, img.pressed ? 0.08 : 0.18);
    cairo_fill(cr);
    if (img.selected) {
        // The chosen tab: a gold rim and a notch under it, pointing at what it shows.
        roundedRect(cr, 3, 4, w - 6, h - 8, r);
        cairo_set_source_rgb(cr, 1.0, 0.84, 0.3);
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
    }
    CaptionStyle style;
    style.shadow = 2;
    style.serif = img.font == "serif";
    // A pressed button moves its caption down by 2 pixels, which together with the darker base and
    // the weaker sheen makes it look pushed in.
    const double shift = img.pressed ? 2 : 0;
    caption(cr, img.text, 6, 4 + shift, w - 12, h - 8, style);
}

void frame(cairo_t* cr, double w, double h, const ArtImage& img) {
    const Rgb c = parseColour(img.color, {0.75, 0.6, 0.3, 1});
    const double r = std::min(w, h) * 0.16;
    roundedRect(cr, 4, 4, w - 8, h - 8, r);
    // The inside gets only a 15% tint, so whatever the frame is laid over still shows through.
    cairo_set_source_rgba(cr, c.r, c.g, c.b, 0.15);
    cairo_fill_preserve(cr);
    source(cr, c);
    // The border takes 5% of the shorter side but at least 3 pixels: 5 for a side of 100, 3 for a
    // side of 40.
    cairo_set_line_width(cr, std::max(3.0, std::min(w, h) * 0.05));
    cairo_stroke(cr);
    roundedRect(cr, 10, 10, w - 20, h - 20, r * 0.7);
    source(cr, lighter(c, 0.5));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    if (img.band > 0) {
        // A dark band along the bottom edge for the caption written over it.
        cairo_save(cr);
        // Clipping to the frame's outline gives the band the same rounded lower corners. A clip
        // can only shrink, so it sits between save and restore; otherwise the text below would be
        // clipped too.
        roundedRect(cr, 4, 4, w - 8, h - 8, r);
        cairo_clip(cr);
        // The extra 4 pixels make up for the frame's inset. With h = 100 and band = 20 the
        // rectangle covers 76 to 100, the clip ends at 96, and exactly 20 pixels stay visible.
        cairo_rectangle(cr, 0, h - img.band - 4, w, img.band + 4);
        source(cr, darker(c, 0.65));
        cairo_fill(cr);
        cairo_restore(cr);
    }
    if (!img.text.empty()) {
        CaptionStyle style;
        style.colour = darker(c, 0.5);
        caption(cr, img.text, 0, 0, w, h, style);
    }
}

// The stroke is centred on its radius, so half the width is taken off to keep it inside the image.
// At 100 by 100 the width is 7 and the band runs from radius 42 to 49, one pixel short of the
// edge, with the thin dark line on its inner edge at 42. The middle stays transparent.
void ring(cairo_t* cr, double w, double h, const ArtImage& img) {
    const Rgb c = parseColour(img.color, {0.85, 0.68, 0.25, 1});
    const double radius = std::min(w, h) / 2;
    const double width = radius * 0.14;
    cairo_arc(cr, w / 2, h / 2, radius - width / 2 - 1, 0, 2 * kPi);
    source(cr, c);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
    cairo_arc(cr, w / 2, h / 2, radius - width - 1, 0, 2 * kPi);
    source(cr, darker(c, 0.4));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void badge(cairo_t* cr, double w, double h, const ArtImage& img) {
    Rgb c = parseColour(img.color, {0.8, 0.55, 0.2, 1});
    if (img.gray) c = grayOf(c);
    const double cx = w / 2, cy = h / 2, radius = std::min(w, h) / 2 - 2;
    // Eight-pointed rosette behind a round medal.
    cairo_new_path(cr);
    // Sixteen corners, 22.5 degrees apart and starting at the top, alternate between the full
    // radius and 84% of it, which gives eight points.
    for (int i = 0; i < 16; ++i) {
        const double a = kPi * i / 8 - kPi / 2;
        const double rr = i % 2 == 0 ? radius : radius * 0.84;
        cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    cairo_close_path(cr);
    source(cr, darker(c, 0.2));
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, radius * 0.74, 0, 2 * kPi);
    // The inner circle is shifted up and to the left, so the highlight looks lit from there. The
    // outer circle, at 0.8 of the radius, reaches past the medal's 0.74.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - radius * 0.2, cy - radius * 0.25, radius * 0.1,
                                                     cx, cy, radius * 0.8);
    const Rgb hi = lighter(c, 0.45);
    cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(p, 1, c.r, c.g, c.b);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_fill_preserve(cr);
    source(cr, darker(c, 0.5));
    cairo_set_line_width(cr, std::max(1.5, radius * 0.05));
    cairo_stroke(cr);
    CaptionStyle style;
    style.serif = true;
    style.outline = std::max(1.0, radius * 0.04);
    style.outlineColour = darker(c, 0.6);
    const double box = radius * 1.2;
    caption(cr, img.text, cx - box / 2, cy - box / 2, box, box, style);
}

void star(cairo_t* cr, double w, double h, const ArtImage& img) {
    Rgb c = parseColour(img.color, {0.98, 0.78, 0.15, 1});
    // A gray star uses one fixed gray instead of grayOf, so unlit stars look the same whatever
    // colour the manifest gives.
    if (img.gray) c = {0.55, 0.55, 0.55, 1};
    // The centre is lowered by 3% of the height because the top tip reaches the full radius while
    // the two bottom tips reach only about 81% of it downwards. Without this the star would seem
    // to sit too high.
    const double cx = w / 2, cy = h / 2 + h * 0.03, outer = std::min(w, h) / 2 - 1.5;
    cairo_new_path(cr);
    // Ten corners, 36 degrees apart from the top, alternate between tips and inner notches at 45%
    // of the radius.
    for (int i = 0; i < 10; ++i) {
        const double a = -kPi / 2 + kPi * i / 5;
        const double rr = i % 2 == 0 ? outer : outer * 0.45;
        cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    cairo_close_path(cr);
    verticalGradient(cr, 0, h, lighter(c, 0.35), c);
    cairo_fill_preserve(cr);
    source(cr, darker(c, 0.4));
    cairo_set_line_width(cr, std::max(1.0, outer * 0.08));
    cairo_stroke(cr);
}

void icon(cairo_t* cr, double w, double h, const ArtImage& img) {
    Rgb c = parseColour(img.color, {0.3, 0.5, 0.7, 1});
    // Lightening first makes the disabled icon paler than its plain gray equivalent.
    if (img.gray) c = grayOf(lighter(c, 0.2));
    const double r = std::min(w, h) * 0.22;
    roundedRect(cr, 3, 3, w - 6, h - 6, r);
    verticalGradient(cr, 0, h, lighter(c, 0.3), darker(c, 0.15));
    cairo_fill_preserve(cr);
    source(cr, darker(c, 0.5));
    cairo_set_line_width(cr, std::max(1.5, w * 0.03));
    cairo_stroke(cr);
    CaptionStyle style;
    // Icons and labels are serif unless the font is "sans", whereas buttons are sans unless it is
    // "serif". An unset font therefore gives different faces.
    style.serif = img.font != "sans";
    style.outline = std::max(1.0, w * 0.025);
    style.outlineColour = darker(c, 0.6);
    caption(cr, img.text, w * 0.1, h * 0.1, w * 0.8, h * 0.8, style);
}

void chest(cairo_t* cr, double w, double h, const ArtImage& img) {
    Rgb c = parseColour(img.color, {0.65, 0.4, 0.2, 1});
    if (img.gray) c = grayOf(c);
    const double x = w * 0.1, bw = w * 0.8, top = h * 0.28, lid = h * 0.22, body = h * 0.42;
    // The body is painted before the lid, which is slightly wider and reaches 2 pixels over it, so
    // the seam between them is hidden. The parts end at 0.28 + 0.22 + 0.42 = 92% of the height.
    roundedRect(cr, x, top + lid, bw, body, w * 0.05);
    verticalGradient(cr, top + lid, top + lid + body, c, darker(c, 0.3));
    cairo_fill_preserve(cr);
    source(cr, darker(c, 0.55));
    // This width stays in force for the outlines of the lid and the lock, which do not set their
    // own.
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    roundedRect(cr, x - w * 0.02, top, bw + w * 0.04, lid + 2, w * 0.08);
    verticalGradient(cr, top, top + lid, lighter(c, 0.3), c);
    cairo_fill_preserve(cr);
    source(cr, darker(c, 0.55));
    cairo_stroke(cr);
    // Metal bands and the lock.
    const Rgb metal{0.95, 0.8, 0.35, 1};
    for (double bx : {x + bw * 0.18, x + bw * 0.78}) {
        cairo_rectangle(cr, bx, top, bw * 0.06, lid + body);
        source(cr, metal);
        cairo_fill(cr);
    }
    roundedRect(cr, w / 2 - w * 0.07, top + lid - h * 0.06, w * 0.14, h * 0.14, 3);
    source(cr, metal);
    cairo_fill_preserve(cr);
    source(cr, darker(metal, 0.5));
    cairo_stroke(cr);
    if (!img.text.empty()) {
        CaptionStyle style;
        style.colour = {1, 1, 1, 1};
        style.outline = 2;
        caption(cr, img.text, 0, h * 0.74, w, h * 0.24, style);
    }
}

// The face of expression n: mood picked from a small table of eyes and mouths.
void face(cairo_t* cr, double w, double h, const ArtImage& img) {
    const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2 - 3;
    static const Rgb kSkins[5] = {{1.0, 0.82, 0.25, 1}, {1.0, 0.7, 0.3, 1}, {0.98, 0.6, 0.55, 1},
                                  {0.75, 0.85, 1.0, 1}, {0.8, 0.95, 0.6, 1}};
    // Numbers below 1 count as 1, which keeps the table indexes from going negative. Skin cycles
    // every 5 numbers, eyes every 3, and the mouth changes after each run of 3. For n = 8, n - 1
    // is 7: the third skin, eyes 1, mouth 2 (sad), plus a blush because 8 is divisible by 4.
    const int n = std::max(1, img.number);
    const Rgb skin = kSkins[(n - 1) % 5];
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.3, r * 0.1, cx, cy, r);
    const Rgb hi = lighter(skin, 0.5);
    cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(p, 1, skin.r, skin.g, skin.b);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_fill_preserve(cr);
    source(cr, darker(skin, 0.5));
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);

    const Rgb ink{0.25, 0.15, 0.1, 1};
    // Source, line width and round caps are set once here and serve both the eyes and the mouth,
    // so a step between them must not change them.
    source(cr, ink);
    cairo_set_line_width(cr, r * 0.09);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const int eyes = (n - 1) % 3;
    const int mouth = ((n - 1) / 3) % 5;
    for (int side = -1; side <= 1; side += 2) {
        const double ex = cx + side * r * 0.35, ey = cy - r * 0.2;
        if (eyes == 0) {
            cairo_arc(cr, ex, ey, r * 0.1, 0, 2 * kPi);
            cairo_fill(cr);
        } else if (eyes == 1) {
            // With y pointing down, angles between pi and 2 pi lie on the upper half, so this arc
            // is arched like a closed, happy eye. The smile below uses angles between 0 and pi and
            // hangs down instead.
            cairo_arc(cr, ex, ey + r * 0.05, r * 0.14, kPi * 1.1, kPi * 1.9);
            cairo_stroke(cr);
        } else {
            cairo_move_to(cr, ex - r * 0.13, ey);
            cairo_line_to(cr, ex + r * 0.13, ey);
            cairo_stroke(cr);
        }
    }
    const double my = cy + r * 0.35;
    switch (mouth) {
        case 0:  // smile
            cairo_arc(cr, cx, my - r * 0.2, r * 0.35, kPi * 0.2, kPi * 0.8);
            cairo_stroke(cr);
            break;
        case 1:  // laugh
            cairo_move_to(cr, cx - r * 0.35, my - r * 0.08);
            // Going backwards from pi to 0 passes through the bottom, so closing the path leaves
            // the lower half disc of an open mouth. The move before it is to the arc's own
            // starting point.
            cairo_arc_negative(cr, cx, my - r * 0.08, r * 0.35, kPi, 0);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        case 2:  // sad
            cairo_arc(cr, cx, my + r * 0.2, r * 0.3, kPi * 1.2, kPi * 1.8);
            cairo_stroke(cr);
            break;
        case 3:  // surprise
            cairo_arc(cr, cx, my, r * 0.14, 0, 2 * kPi);
            cairo_stroke(cr);
            break;
        default:  // flat
            cairo_move_to(cr, cx - r * 0.25, my);
            cairo_line_to(cr, cx + r * 0.25, my);
            cairo_stroke(cr);
            break;
    }
    if (n % 4 == 0) {  // blush on some faces
        for (int side = -1; side <= 1; side += 2) {
            cairo_arc(cr, cx + side * r * 0.55, cy + r * 0.15, r * 0.12, 0, 2 * kPi);
            cairo_set_source_rgba(cr, 0.95, 0.35, 0.35, 0.45);
            cairo_fill(cr);
        }
    }
}

// The face of a player without a picture: a person on a coloured disc, with hair, eyes and a
// smile, so that an empty avatar still reads as someone. The colour comes from the manifest; n
// varies the hair so that neighbours in a list differ.
void portrait(cairo_t* cr, double w, double h, const ArtImage& img) {
    const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2;
    const Rgb disc = parseColour(img.color, {0.55, 0.7, 0.8, 1});
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    verticalGradient(cr, 0, h, lighter(disc, 0.25), darker(disc, 0.1));
    cairo_fill(cr);
    // Everything after this is clipped to the disc, because the shoulders are a circle centred
    // below the disc's lower edge and would otherwise stick out.
    cairo_save(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_clip(cr);
    const Rgb robe = darker(disc, 0.45);
    const Rgb skin{0.98, 0.84, 0.7, 1};
    const Rgb hair{0.16, 0.12, 0.1, 1};
    // Shoulders in a robe with a crossed collar.
    cairo_arc(cr, cx, cy + r * 1.05, r * 0.72, 0, 2 * kPi);
    source(cr, robe);
    cairo_fill(cr);
    cairo_move_to(cr, cx - r * 0.22, cy + r * 0.42);
    cairo_line_to(cr, cx, cy + r * 0.7);
    cairo_line_to(cr, cx + r * 0.22, cy + r * 0.42);
    source(cr, {0.96, 0.93, 0.86, 1});
    cairo_set_line_width(cr, r * 0.07);
    cairo_stroke(cr);
    // Head, then the hair over it: a bun on top for even n, a cap of hair otherwise.
    const double hy = cy - r * 0.1, hr = r * 0.36;
    cairo_arc(cr, cx, hy, hr, 0, 2 * kPi);
    source(cr, skin);
    cairo_fill(cr);
    // The hair colour also paints the bun and the eyes, which set no source of their own. Moving
    // the mouth's colour above them would recolour the eyes.
    source(cr, hair);
    cairo_arc(cr, cx, hy - hr * 0.1, hr * 1.04, kPi * 1.05, kPi * 1.95);
    // Closing the arc joins its ends with a straight chord, which forms the hairline across the
    // forehead.
    cairo_close_path(cr);
    cairo_fill(cr);
    if (img.number % 2 == 0) {
        cairo_arc(cr, cx, hy - hr * 1.15, hr * 0.33, 0, 2 * kPi);
        cairo_fill(cr);
    }
    // Eyes and a small smile.
    for (int side = -1; side <= 1; side += 2) {
        cairo_arc(cr, cx + side * hr * 0.38, hy + hr * 0.12, hr * 0.09, 0, 2 * kPi);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, hr * 0.08);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, cx, hy + hr * 0.3, hr * 0.28, kPi * 0.25, kPi * 0.75);
    source(cr, {0.7, 0.3, 0.25, 1});
    cairo_stroke(cr);
    cairo_restore(cr);
}

// A head-and-shoulders placeholder avatar; n turns its highlight (animation frames).
void silhouette(cairo_t* cr, double w, double h, const ArtImage& img) {
    const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2;
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    source(cr, parseColour(img.color, {0.62, 0.68, 0.74, 1}));
    cairo_fill(cr);
    cairo_save(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0.95, 0.96, 0.98, 0.95);
    cairo_arc(cr, cx, cy - r * 0.18, r * 0.32, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy + r * 0.85, r * 0.62, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_restore(cr);
    if (img.number > 0) {
        // Number 1 starts the highlight at the top and each further number turns it by 60 degrees,
        // so six frames make a full turn and 7 looks like 1. With 0 or less there is no highlight.
        const double a = -kPi / 2 + (img.number - 1) * kPi / 3;
        cairo_arc(cr, cx, cy, r - 3, a, a + kPi / 3);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
    }
}

void picture(cairo_t* cr, double w, double h, const ArtImage& img, Random& rnd) {
    // The background is painted from a copy without text, since landscape would otherwise write
    // the caption itself.
    ArtImage bg = img;
    bg.text.clear();
    landscape(cr, w, h, bg, rnd);
    // The scene itself, painted: a written word would give the answer away.
    const std::string file = img.path.substr(img.path.find_last_of('/') + 1);
    // The scene is looked up by file name without folder and from the first dot on: "a/b/moon.png"
    // asks for "moon". When paintScene returns false, the text is written over the landscape
    // instead. A path without a slash works too, because npos + 1 wraps to 0.
    if (!paintScene(cr, w, h, file.substr(0, file.find('.')))) {
        CaptionStyle style;
        style.serif = true;
        style.colour = {0.12, 0.1, 0.08, 0.9};
        style.maxSize = h * 0.55;
        caption(cr, img.text, 0, h * 0.1, w, h * 0.7, style);
    }
    // A 3 pixel stroke centred 1.5 pixels inside the edge covers exactly the outermost 3 pixels.
    // It comes last so that the scene cannot paint over it.
    cairo_rectangle(cr, 1.5, 1.5, w - 3, h - 3);
    cairo_set_source_rgba(cr, 0.35, 0.25, 0.15, 1);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
}

void label(cairo_t* cr, double w, double h, const ArtImage& img) {
    CaptionStyle style;
    style.colour = parseColour(img.color, {0.95, 0.85, 0.55, 1});
    style.serif = img.font != "sans";
    style.maxSize = h * 0.8;
    // Dark ink gets a pale rim and light colours a dark one, so both read on any background.
    const double luminance = 0.3 * style.colour.r + 0.59 * style.colour.g + 0.11 * style.colour.b;
    // The fallback gold has a luminance of about 0.85, so it gets the dark rim at 5% of the
    // height: 3 pixels for a label 60 high. Ink below 0.4 gets the pale rim at 3%, with 2 pixels
    // as the minimum in both cases.
    style.outline = std::max(2.0, h * (luminance < 0.4 ? 0.03 : 0.05));
    style.outlineColour = luminance < 0.4 ? Rgb{0.98, 0.95, 0.86, 0.9} : Rgb{0.25, 0.12, 0.05, 0.9};
    style.shadow = std::max(2.0, h * 0.03);
    caption(cr, img.text, 0, 0, w, h, style);
}

// The corner radius is half the height up to 24 pixels: a bar 40 high gets 20 and fully round
// ends, while a card 200 high gets 24.
void toast(cairo_t* cr, double w, double h, const ArtImage& img) {
    // Round ends on a bar, rounded corners on a card.
    roundedRect(cr, 0, 0, w, h, std::min(h / 2, 24.0));
    source(cr, parseColour(img.color, {0.1, 0.08, 0.06, 0.72}));
    cairo_fill(cr);
}

void bar(cairo_t* cr, double w, double h, const ArtImage& img) {
    Rgb c = parseColour(img.color, {0.9, 0.6, 0.2, 1});
    if (img.gray) c = grayOf(c);
    roundedRect(cr, 1, 1, w - 2, h - 2, h / 2);
    verticalGradient(cr, 0, h, lighter(c, 0.35), darker(c, 0.15));
    cairo_fill_preserve(cr);
    source(cr, darker(c, 0.45));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void tile(cairo_t* cr, double w, double h, const ArtImage& img) {
    Rgb c = parseColour(img.color, {0.97, 0.93, 0.84, 1});
    // The pressed colour replaces the manifest's colour entirely, so pressed tiles match each
    // other.
    if (img.pressed) c = {0.98, 0.8, 0.45, 1};
    roundedRect(cr, 2, 2, w - 4, h - 4, std::min(w, h) * 0.14);
    verticalGradient(cr, 0, h, lighter(c, 0.3), c);
    cairo_fill_preserve(cr);
    source(cr, darker(c, 0.5));
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    if (!img.text.empty()) {
        CaptionStyle style;
        style.colour = {0.3, 0.2, 0.1, 1};
        caption(cr, img.text, 0, 0, w, h, style);
    }
}

// A blank to be filled: a dashed underline per character cell.
void blanks(cairo_t* cr, double w, double h, const ArtImage& img) {
    // A positive number sets the count of cells, and otherwise there are 7. Each cell gets one
    // bordered box with 4 pixels free on either side: at a width of 350 the 7 cells are 50 wide
    // and the boxes 42.
    const int cells = std::max(1, img.number > 0 ? img.number : 7);
    const double cw = w / cells;
    for (int i = 0; i < cells; ++i) {
        roundedRect(cr, i * cw + 4, 4, cw - 8, h - 8, 6);
        cairo_set_source_rgba(cr, 1, 0.98, 0.92, 0.85);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0.45, 0.3, 0.15, 1);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
}

void toggle(cairo_t* cr, double w, double h, const ArtImage& img) {
    // The gray flag stands for the off state here, not for a disabled look.
    const bool on = !img.gray;
    roundedRect(cr, 2, 2, w - 4, h - 4, (h - 4) / 2);
    if (on) {
        cairo_set_source_rgb(cr, 0.25, 0.65, 0.35);
    } else {
        cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    }
    cairo_fill(cr);
    // The knob keeps 5 pixels from the edges and the caption takes the side it leaves free. At 100
    // by 40 the radius is 15: when on, the knob covers 65 to 95 and the caption 8 to 62; when off,
    // the knob covers 5 to 35 and the caption 38 to 92.
    const double r = (h - 10) / 2;
    cairo_arc(cr, on ? w - 5 - r : 5 + r, h / 2, r, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    CaptionStyle style;
    style.bold = true;
    caption(cr, img.text, on ? 8 : 2 * r + 8, 2, w - 2 * r - 16, h - 4, style);
}

void coin(cairo_t* cr, double w, double h, const ArtImage& img) {
    const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2 - 1.5;
    // The text only selects the shape and is never written. The colours are fixed, so the
    // manifest's colour has no effect on the coin or the gem.
    const bool gem = img.text == "gem";
    if (gem) {
        cairo_move_to(cr, cx, cy - r);
        cairo_line_to(cr, cx + r * 0.9, cy - r * 0.25);
        cairo_line_to(cr, cx, cy + r);
        cairo_line_to(cr, cx - r * 0.9, cy - r * 0.25);
        cairo_close_path(cr);
        verticalGradient(cr, 0, h, {0.6, 0.9, 1.0, 1}, {0.15, 0.45, 0.85, 1});
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.1, 0.3, 0.6);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        return;
    }
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    verticalGradient(cr, 0, h, {1.0, 0.88, 0.4, 1}, {0.85, 0.6, 0.15, 1});
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.55, 0.38, 0.08);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    const double s = r * 0.32;
    // The square hole is painted in the rim's colour and not cut out, so the background does not
    // show through it.
    cairo_rectangle(cr, cx - s, cy - s, 2 * s, 2 * s);
    cairo_set_source_rgb(cr, 0.55, 0.38, 0.08);
    cairo_fill(cr);
}

// A price plate: a dark pill with the currency's coin or gem at its left end, so that the
// price written on its right half reads in white.
void plate(cairo_t* cr, double w, double h, const ArtImage& img) {
    roundedRect(cr, 0, 0, w, h, h / 2);
    source(cr, parseColour(img.color, {0.16, 0.1, 0.06, 0.88}));
    cairo_fill(cr);
    cairo_save(cr);
    // The coin is drawn in a square of side h - 4, moved in by 2 pixels to leave an even margin.
    // The same img is passed on, so its text picks coin or gem while its colour tints only the
    // pill.
    cairo_translate(cr, 2, 2);
    coin(cr, h - 4, h - 4, img);
    cairo_restore(cr);
}

void lock(cairo_t* cr, double w, double h, const ArtImage&) {
    // The half circle from pi to 2 pi is the upper one. Its ends stop at the top of the body,
    // which is painted afterwards and hides their lower parts.
    cairo_arc(cr, w / 2, h * 0.42, w * 0.22, kPi, 2 * kPi);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.5);
    cairo_set_line_width(cr, w * 0.09);
    cairo_stroke(cr);
    roundedRect(cr, w * 0.18, h * 0.42, w * 0.64, h * 0.46, w * 0.08);
    verticalGradient(cr, h * 0.42, h * 0.9, {0.98, 0.82, 0.35, 1}, {0.8, 0.55, 0.15, 1});
    cairo_fill(cr);
    cairo_arc(cr, w / 2, h * 0.62, w * 0.06, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.3, 0.2, 0.05);
    cairo_fill(cr);
}

void arrow(cairo_t* cr, double w, double h, const ArtImage& img) {
    const Rgb c = parseColour(img.color, {0.8, 0.55, 0.2, 1});
    cairo_move_to(cr, 2, h * 0.32);
    cairo_line_to(cr, w * 0.6, h * 0.32);
    cairo_line_to(cr, w * 0.6, 2);
    cairo_line_to(cr, w - 2, h / 2);
    cairo_line_to(cr, w * 0.6, h - 2);
    cairo_line_to(cr, w * 0.6, h * 0.68);
    cairo_line_to(cr, 2, h * 0.68);
    cairo_close_path(cr);
    verticalGradient(cr, 0, h, lighter(c, 0.3), c);
    cairo_fill_preserve(cr);
    source(cr, darker(c, 0.45));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void ball(cairo_t* cr, double w, double h, const ArtImage& img) {
    const Rgb c = parseColour(img.color, {0.8, 0.55, 0.2, 1});
    const double r = std::min(w, h) / 2 - 1.5;
    cairo_arc(cr, w / 2, h / 2, r, 0, 2 * kPi);
    cairo_pattern_t* p = cairo_pattern_create_radial(w / 2 - r * 0.3, h / 2 - r * 0.3, r * 0.1, w / 2, h / 2, r);
    const Rgb hi = lighter(c, 0.6);
    cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(p, 1, c.r, c.g, c.b);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_fill_preserve(cr);
    source(cr, darker(c, 0.5));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void solid(cairo_t* cr, const ArtImage& img) {
    // The surface starts out transparent, so a colour with alpha gives an evenly translucent
    // image.
    source(cr, parseColour(img.color, {0, 0, 0, 1}));
    cairo_paint(cr);
}

// Cairo may deliver the PNG in several pieces, so each one is added at the end. The closure must
// point to a vector of unsigned char, as the cast cannot check it.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Returns the PNG bytes. A size that is not positive or an unknown style gives an empty vector and
// sets error; otherwise error is left untouched, so it should be empty before the call if the
// caller tests it.
std::vector<unsigned char> paintImage(const ArtImage& img, std::string& error) {
    if (img.width <= 0 || img.height <= 0) {
        error = img.path + ": size must be positive";
        return {};
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
    cairo_t* cr = cairo_create(surface);
    const double w = img.width, h = img.height;
    // Seeded by the path alone, so renaming an image changes its hills. Only the landscape and
    // picture styles use it.
    Random rnd(img.path);
    const std::string& s = img.style;
    bool known = true;
    if (s == "landscape") landscape(cr, w, h, img, rnd);
    else if (s == "solid") solid(cr, img);
    else if (s == "panel") panel(cr, w, h, img);
    else if (s == "button") button(cr, w, h, img);
    else if (s == "frame") frame(cr, w, h, img);
    else if (s == "ring") ring(cr, w, h, img);
    else if (s == "badge") badge(cr, w, h, img);
    else if (s == "star") star(cr, w, h, img);
    else if (s == "icon") icon(cr, w, h, img);
    else if (s == "chest") chest(cr, w, h, img);
    else if (s == "face") face(cr, w, h, img);
    else if (s == "silhouette") silhouette(cr, w, h, img);
    else if (s == "portrait") portrait(cr, w, h, img);
    else if (s == "plate") plate(cr, w, h, img);
    else if (s == "picture") picture(cr, w, h, img, rnd);
    else if (s == "label") label(cr, w, h, img);
    else if (s == "toast") toast(cr, w, h, img);
    else if (s == "bar") bar(cr, w, h, img);
    else if (s == "tile") tile(cr, w, h, img);
    else if (s == "blanks") blanks(cr, w, h, img);
    else if (s == "toggle") toggle(cr, w, h, img);
    else if (s == "coin") coin(cr, w, h, img);
    else if (s == "lock") lock(cr, w, h, img);
    else if (s == "arrow") arrow(cr, w, h, img);
    else if (s == "ball") ball(cr, w, h, img);
    else known = false;
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    // An unknown style is noticed only after the surface exists, so both outcomes pass through the
    // same cleanup below.
    if (known) {
        cairo_surface_write_to_png_stream(surface, appendBytes, &png);
    } else {
        error = img.path + ": unknown style \"" + s + "\"";
    }
    cairo_surface_destroy(surface);
    return png;
}

// Replaces description but appends to page, so page must arrive empty to hold a valid PNG. A font
// without characters or with a size of zero or less returns false before either is touched.
bool paintFont(const ArtFont& font, std::string& description, std::vector<unsigned char>& page,
               std::string& error) {
    if (font.chars.empty() || font.size <= 0) {
        error = font.path + ": a font needs characters and a size";
        return false;
    }
    // One cell per character in a row; the glyphs are measured on a scratch surface first.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    // Pango needs a context to measure with, but the page's width is known only after measuring. A
    // one pixel surface breaks that circle.
    cairo_t* measure = cairo_create(scratch);
    PangoLayout* layout = pango_cairo_create_layout(measure);
    PangoFontDescription* desc = pango_font_description_from_string("Noto Sans CJK SC Bold");
    // Glyphs are set at 80% of the cell height, so a size of 50 gives 40 pixel glyphs and leaves
    // room above and below.
    pango_font_description_set_absolute_size(desc, font.size * 0.8 * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    const std::vector<std::string> glyphs = [&] {
        std::vector<std::string> out;
        for (size_t i = 0; i < font.chars.size();) {
            const unsigned char c = static_cast<unsigned char>(font.chars[i]);
            // The first byte of a UTF-8 character tells its length: 0x41 gives 1, 0xC3 gives 2,
            // 0xE6 gives 3 and 0xF0 gives 4.
            const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            out.push_back(font.chars.substr(i, n));
            i += n;
        }
        return out;
    }();
    std::vector<int> widths;
    for (const std::string& g : glyphs) {
        pango_layout_set_text(layout, g.c_str(), -1);
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        // Four extra pixels leave 2 on each side for the outline. The drawing loop relies on this
        // when it starts each glyph at x + 2.
        widths.push_back(logical.width + 4);
    }
    int total = 0;
    for (int w : widths) total += w;
    const int height = font.size;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, total, height);
    cairo_t* cr = cairo_create(surface);
    const Rgb colour = parseColour(font.color, {1.0, 0.85, 0.3, 1});
    // Drops the folder and swaps the last extension, so "fonts/gold.fnt" names the page
    // "gold.png". The page must be saved under that name for the description to find it.
    const std::string pageName = [&] {
        std::string name = font.path.substr(font.path.find_last_of('/') + 1);
        return name.substr(0, name.find_last_of('.')) + ".png";
    }();
    description = "info face=\"artgen\" size=" + std::to_string(font.size) + "\n";
    // The baseline is put at four fifths of the height in integer arithmetic: 50 gives 40 and 33
    // gives 26.
    description += "common lineHeight=" + std::to_string(height) + " base=" + std::to_string(height * 4 / 5) +
                   " scaleW=" + std::to_string(total) + " scaleH=" + std::to_string(height) + " pages=1\n";
    description += "page id=0 file=\"" + pageName + "\"\n";
    description += "chars count=" + std::to_string(glyphs.size()) + "\n";
    int x = 0;
    // widths[i] belongs to glyphs[i], and x moves on by the same widths that were summed for the
    // page, so the last cell ends exactly at its right edge.
    for (size_t i = 0; i < glyphs.size(); ++i) {
        PangoLayout* glyph = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(glyph, desc);
        pango_layout_set_text(glyph, glyphs[i].c_str(), -1);
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(glyph, &ink, &logical);
        cairo_move_to(cr, x + 2 - logical.x, (height - logical.height) / 2.0 - logical.y);
        pango_cairo_layout_path(cr, glyph);
        source(cr, darker(colour, 0.7));
        cairo_set_line_width(cr, std::max(2.0, font.size * 0.06));
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // The path is kept so that the fill can follow on the same outline. Filling second covers
        // the inner half of the stroke and leaves the letter at its full weight.
        cairo_stroke_preserve(cr);
        source(cr, colour);
        cairo_fill(cr);
        g_object_unref(glyph);
        const std::u32string::value_type id = [&] {
            const std::string& g = glyphs[i];
            const unsigned char c0 = static_cast<unsigned char>(g[0]);
            if (g.size() == 1) return static_cast<char32_t>(c0);
            // The mask removes the length bits of the first byte, and each later byte adds 6 bits.
            // For 月, bytes E6 9C 88, the shift by 4 leaves the mask 0x0F and cp = 0x6; it then
            // becomes 0x19C and finally 0x6708, written as 26376.
            char32_t cp = c0 & (0xFF >> (g.size() + 1));
            for (size_t k = 1; k < g.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(g[k]) & 0x3F);
            return cp;
        }();
        // The advance equals the cell width, margins included, so the offsets can stay 0. With
        // widths 34 and 44 the second character is listed at x = 34.
        description += "char id=" + std::to_string(static_cast<unsigned long>(id)) + " x=" + std::to_string(x) +
                       " y=0 width=" + std::to_string(widths[i]) + " height=" + std::to_string(height) +
                       " xoffset=0 yoffset=0 xadvance=" + std::to_string(widths[i]) + " page=0\n";
        x += widths[i];
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png_stream(surface, appendBytes, &page);
    cairo_surface_destroy(surface);
    // The description is used for each glyph in the loop above, so it can be freed only now.
    pango_font_description_free(desc);
    g_object_unref(layout);
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    return true;
}
