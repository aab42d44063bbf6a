/*
 * Paints a motif over whatever the Cairo context already holds. paintScene looks the theme up in a
 * table of painter functions, seeds a Dice from the theme's name and runs the painter between a
 * save and a restore of the context. Painters place things by fractions of width and height, mixed
 * with fixed sizes, and work from back to front, so later shapes cover earlier ones. Scattered
 * parts take their places from that one Dice, so adding or removing a draw shifts whatever is
 * drawn after it in the same theme.
 */
#include "tools/artgen/ScenePainter.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The same theme always paints the same picture.
class Dice {
public:
    explicit Dice(const std::string& seed) {
        // Hashes in the manner of FNV-1a: each byte is XORed in, then the state is multiplied,
        // wrapping at 64 bits. Reading the characters as unsigned keeps bytes above 127 from being
        // sign-extended.
        for (unsigned char ch : seed) m_state = (m_state ^ ch) * 1099511628211ull;
    }
    // Advances a linear congruential generator and returns a number from 0 up to but not including
    // 1. The shift keeps the upper 53 bits, which a double holds exactly, and drops the low ones,
    // which repeat soonest in such a generator.
    double next() {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(m_state >> 11) / static_cast<double>(1ull << 53);
    }
    double between(double a, double b) { return a + (b - a) * next(); }

private:
    uint64_t m_state = 1469598103934665603ull;
};

void rgba(cairo_t* cr, double r, double g, double b, double a = 1) { cairo_set_source_rgba(cr, r, g, b, a); }

// Only adds a circle to the path; the caller sets the colour and fills. The new sub-path keeps
// Cairo from joining the circle to the previous point with a line, so several discs can share one
// path.
void disc(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

// A darkened sky for the night pictures, over the landscape's own.
void night(cairo_t* cr, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.08, 0.1, 0.22, 0.85);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.15, 0.18, 0.3, 0.35);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern by now, so this one can be released
    // before painting.
    cairo_pattern_destroy(p);
    cairo_paint(cr);
}

void moon(cairo_t* cr, double w, double h, Dice& dice) {
    night(cr, h);
    const double x = w * 0.72, y = h * 0.28, r = h * 0.14;
    // The glow starts at the moon's rim and fades to nothing at 2.6 radii; for h = 400 that is
    // from 56 to 145.6. Beyond its ends the gradient keeps its end colours, so painting the whole
    // surface leaves everything outside the glow as it was.
    cairo_pattern_t* glow = cairo_pattern_create_radial(x, y, r, x, y, r * 2.6);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.97, 0.8, 0.45);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.97, 0.8, 0);
    cairo_set_source(cr, glow);
    cairo_pattern_destroy(glow);
    cairo_paint(cr);
    disc(cr, x, y, r);
    rgba(cr, 1, 0.97, 0.82);
    cairo_fill(cr);
    for (int i = 0; i < 18; ++i) {
        disc(cr, dice.between(0, w), dice.between(0, h * 0.45), dice.between(0.8, 1.6));
        rgba(cr, 1, 1, 0.9, 0.8);
        cairo_fill(cr);
    }
}

void snow(cairo_t* cr, double w, double h, Dice& dice) {
    rgba(cr, 0.95, 0.97, 1, 0.55);
    // Whitens the ground, the lower 38 percent, before the flakes fall across the whole picture.
    cairo_rectangle(cr, 0, h * 0.62, w, h * 0.38);
    cairo_fill(cr);
    for (int i = 0; i < 140; ++i) {
        disc(cr, dice.between(0, w), dice.between(0, h), dice.between(1.2, 3.2));
        rgba(cr, 1, 1, 1, dice.between(0.7, 1));
        cairo_fill(cr);
    }
}

void branch(cairo_t* cr, double x0, double y0, double x1, double y1, double width) {
    cairo_move_to(cr, x0, y0);
    // The control points lie a third and two thirds along, one 18 above the start and one 18 below
    // the end, as y grows downwards. This gives the branch a slight S-bend instead of a straight
    // line.
    cairo_curve_to(cr, (x0 * 2 + x1) / 3, y0 - 18, (x0 + x1 * 2) / 3, y1 + 18, x1, y1);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    rgba(cr, 0.22, 0.15, 0.1);
    cairo_stroke(cr);
}

void blossom(cairo_t* cr, double x, double y, double r, double pr, double pg, double pb) {
    // Five petals stand 72 degrees apart and reach 1.3 r from the centre. They are filled as one
    // path, so their overlaps are not painted twice in the translucent colour. The small gap they
    // leave in the middle is covered by the yellow disc.
    for (int k = 0; k < 5; ++k) {
        const double a = k * 2 * kPi / 5;
        disc(cr, x + r * 0.7 * std::cos(a), y + r * 0.7 * std::sin(a), r * 0.6);
    }
    rgba(cr, pr, pg, pb, 0.95);
    cairo_fill(cr);
    disc(cr, x, y, r * 0.3);
    rgba(cr, 0.95, 0.8, 0.3);
    cairo_fill(cr);
}

void willow(cairo_t* cr, double w, double h, Dice& dice) {
    cairo_move_to(cr, w * 0.12, h);
    cairo_curve_to(cr, w * 0.16, h * 0.7, w * 0.1, h * 0.4, w * 0.2, h * 0.12);
    cairo_set_line_width(cr, 16);
    rgba(cr, 0.3, 0.22, 0.15);
    cairo_stroke(cr);
    for (int i = 0; i < 26; ++i) {
        // Every strand springs from the same crown point near the top of the trunk, arches out to
        // its own x and hangs down to somewhere between 0.45 h and 0.8 h.
        const double x = w * dice.between(0.12, 0.62), len = h * dice.between(0.35, 0.7);
        cairo_move_to(cr, w * 0.2, h * 0.1);
        cairo_curve_to(cr, x, h * 0.05, x + 10, h * 0.2, x + dice.between(-8, 8), h * 0.1 + len);
        cairo_set_line_width(cr, 2);
        rgba(cr, 0.35, 0.6, 0.25, 0.8);
        cairo_stroke(cr);
    }
}

void plum(cairo_t* cr, double w, double h, Dice& dice) {
    branch(cr, -10, h * 0.85, w * 0.75, h * 0.15, 9);
    branch(cr, w * 0.35, h * 0.55, w * 0.6, h * 0.7, 5);
    for (int i = 0; i < 16; ++i) {
        // t runs along the straight line between the ends of the main branch: 0 gives (-10, 0.85
        // h) and 1 gives (0.75 w, 0.15 h). The jitter loosens the row. If the first branch moves,
        // these numbers must move with it.
        const double t = dice.next();
        const double x = -10 + t * (w * 0.75 + 10) + dice.between(-14, 14);
        const double y = h * 0.85 - t * h * 0.7 + dice.between(-14, 14);
        blossom(cr, x, y, dice.between(7, 11), 0.86, 0.2, 0.3);
    }
}

void geese(cairo_t* cr, double w, double h, Dice& dice) {
    (void)dice;
    for (int i = 0; i < 7; ++i) {
        const int side = i % 2 == 0 ? 1 : -1;
        // The integer division is intended: i / 2 + i % 2 gives the ranks 0, 1, 1, 2, 2, 3, 3. The
        // leader flies at the left tip of a V, and each rank adds 26 to the right and 12 up for
        // odd i or down for even i. Goose 5 is thus 78 right of the leader and 36 above it.
        const double x = w * 0.3 + (i / 2 + (i % 2)) * 26.0;
        const double y = h * 0.22 + side * (i / 2 + (i % 2)) * 12.0 * (i == 0 ? 0 : 1);
        cairo_move_to(cr, x - 11, y - 4);
        cairo_curve_to(cr, x - 5, y - 7, x - 2, y - 3, x, y + 1);
        cairo_curve_to(cr, x + 2, y - 3, x + 5, y - 7, x + 11, y - 4);
        cairo_set_line_width(cr, 2.5);
        rgba(cr, 0.15, 0.12, 0.12);
        cairo_stroke(cr);
    }
}

void water(cairo_t* cr, double w, double h, double top) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, top, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.45, 0.62, 0.72, 0.9);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.25, 0.42, 0.55, 0.95);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, top, w, h - top);
    cairo_fill(cr);
    for (int i = 0; i < 7; ++i) {
        // Ripples are an eighth of the water's depth apart. Each starts 17 further right than the
        // one above and is 6 longer, since its end moves by 23.
        const double y = top + 10 + i * (h - top) / 8;
        cairo_move_to(cr, w * 0.1 + i * 17, y);
        cairo_line_to(cr, w * 0.35 + i * 23, y);
        cairo_set_line_width(cr, 1.5);
        rgba(cr, 1, 1, 1, 0.5);
        cairo_stroke(cr);
    }
}

void boat(cairo_t* cr, double w, double h, Dice& dice) {
    (void)dice;
    // The water comes first, so that the hull at 0.8 h floats on the band that begins at 0.68 h.
    water(cr, w, h, h * 0.68);
    const double x = w * 0.45, y = h * 0.8;
    cairo_move_to(cr, x - 60, y - 10);
    cairo_curve_to(cr, x - 30, y + 14, x + 30, y + 14, x + 70, y - 14);
    cairo_line_to(cr, x - 60, y - 10);
    rgba(cr, 0.3, 0.2, 0.12);
    cairo_fill(cr);
    // The awning and the fisherman with his hat.
    cairo_move_to(cr, x - 20, y - 10);
    cairo_curve_to(cr, x - 15, y - 40, x + 25, y - 40, x + 30, y - 12);
    rgba(cr, 0.35, 0.28, 0.18);
    cairo_fill(cr);
    disc(cr, x + 48, y - 28, 5);
    rgba(cr, 0.2, 0.15, 0.1);
    cairo_fill(cr);
    // Hat and rod set no colour of their own: the source set for the head stays in force after a
    // fill.
    cairo_move_to(cr, x + 38, y - 30);
    cairo_line_to(cr, x + 48, y - 40);
    cairo_line_to(cr, x + 58, y - 30);
    cairo_fill(cr);
    cairo_move_to(cr, x + 55, y - 24);
    cairo_line_to(cr, x + 95, y - 60);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void chrysanthemum(cairo_t* cr, double w, double h, Dice& dice) {
    // A bamboo fence and the flowers before it.
    for (int i = 0; i < 9; ++i) {
        // The posts have a fixed spacing of 40, so the fence is 327 wide whatever the width of the
        // picture.
        cairo_rectangle(cr, w * 0.08 + i * 40, h * 0.5, 7, h * 0.5);
        rgba(cr, 0.55, 0.45, 0.3, 0.8);
        cairo_fill(cr);
    }
    for (int f = 0; f < 6; ++f) {
        const double x = dice.between(w * 0.1, w * 0.9), y = dice.between(h * 0.55, h * 0.85);
        const double r = dice.between(16, 24);
        // Each flower is finished before the next is begun, stem first, so that the petals hide
        // the top of the stem and nearer blooms lie over earlier ones.
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + dice.between(-6, 6), h);
        cairo_set_line_width(cr, 3);
        rgba(cr, 0.25, 0.45, 0.2);
        cairo_stroke(cr);
        // The petals are twenty round-capped strokes from the centre, 18 degrees apart, gathered
        // in one path and stroked together.
        for (int k = 0; k < 20; ++k) {
            const double a = k * 2 * kPi / 20;
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + r * std::cos(a), y + r * std::sin(a));
        }
        cairo_set_line_width(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        rgba(cr, 0.98, 0.75, 0.15);
        cairo_stroke(cr);
        disc(cr, x, y, r * 0.25);
        rgba(cr, 0.85, 0.5, 0.1);
        cairo_fill(cr);
    }
}

void wine(cairo_t* cr, double w, double h, Dice& dice) {
    (void)dice;
    // A low table with a jar and two cups.
    cairo_rectangle(cr, w * 0.15, h * 0.78, w * 0.7, 12);
    rgba(cr, 0.4, 0.25, 0.15);
    cairo_fill(cr);
    const double x = w * 0.42, y = h * 0.62;
    // The scale is needed only while the circle is added. Cairo keeps the path as already
    // transformed, so after the restore it is still an ellipse of 34 by 39.1.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, 1, 1.15);
    disc(cr, 0, 0, 34);
    cairo_restore(cr);
    rgba(cr, 0.5, 0.32, 0.2);
    cairo_fill(cr);
    // The neck ends at y - 38, just below the jar's top at y - 39.1, and the lid overlaps the neck
    // by 1, so no gap shows between them.
    cairo_rectangle(cr, x - 12, y - 52, 24, 14);
    cairo_fill(cr);
    cairo_rectangle(cr, x - 16, y - 60, 32, 9);
    rgba(cr, 0.75, 0.2, 0.15);
    cairo_fill(cr);
    for (int c = 0; c < 2; ++c) {
        const double cx = w * 0.62 + c * 34;
        cairo_move_to(cr, cx - 11, h * 0.78);
        cairo_line_to(cr, cx - 14, h * 0.7);
        cairo_line_to(cr, cx + 14, h * 0.7);
        cairo_line_to(cr, cx + 11, h * 0.78);
        cairo_close_path(cr);
        rgba(cr, 0.9, 0.88, 0.8);
        cairo_fill(cr);
    }
}

void rain(cairo_t* cr, double w, double h, Dice& dice) {
    rgba(cr, 0.35, 0.4, 0.45, 0.35);
    cairo_paint(cr);
    for (int i = 0; i < 120; ++i) {
        // Drops may start left of and above the picture, because each falls 8 to the right and 22
        // down; otherwise the left and top edges would look thin. All are stroked as one path, so
        // crossings do not turn brighter.
        const double x = dice.between(-40, w), y = dice.between(-20, h);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 8, y + 22);
    }
    cairo_set_line_width(cr, 1.3);
    rgba(cr, 0.9, 0.95, 1, 0.75);
    cairo_stroke(cr);
}

void river(cairo_t* cr, double w, double h, Dice& dice) {
    (void)dice;
    // Goes down the left bank, across the bottom edge and back up the right bank. The width grows
    // from 0.08 w in the distance to 0.65 w in front, which gives the depth.
    cairo_move_to(cr, w * 0.46, h * 0.55);
    cairo_curve_to(cr, w * 0.2, h * 0.7, w * 0.8, h * 0.8, w * 0.2, h);
    cairo_line_to(cr, w * 0.85, h);
    cairo_curve_to(cr, w * 1.1, h * 0.8, w * 0.45, h * 0.68, w * 0.54, h * 0.55);
    cairo_close_path(cr);
    rgba(cr, 0.38, 0.58, 0.72, 0.9);
    cairo_fill(cr);
}

void mountain(cairo_t* cr, double w, double h, Dice& dice) {
    for (int k = 0; k < 3; ++k) {
        // The peaks stand at 0.2, 0.5 and 0.8 of the width, and each one is lighter than the last
        // and overlaps it.
        const double x = w * (0.2 + 0.3 * k), top = h * dice.between(0.08, 0.25);
        cairo_move_to(cr, x - w * 0.28, h * 0.8);
        cairo_line_to(cr, x - 12, top + 8);
        cairo_line_to(cr, x, top);
        cairo_line_to(cr, x + 12, top + 10);
        cairo_line_to(cr, x + w * 0.26, h * 0.8);
        cairo_close_path(cr);
        rgba(cr, 0.18 + 0.12 * k, 0.22 + 0.1 * k, 0.2 + 0.1 * k, 0.92);
        cairo_fill(cr);
    }
    cairo_save(cr);
    cairo_scale(cr, 1, 0.35);
    // A band of mist across the slopes. The centre is divided by the scale of 0.35 so that scaling
    // brings it back to 0.5 h; the disc becomes an ellipse with radii 0.3 w and 0.105 w.
    disc(cr, w * 0.5, h * 0.5 / 0.35, w * 0.3);
    cairo_restore(cr);
    rgba(cr, 1, 1, 1, 0.6);
    cairo_fill(cr);
}

void flower(cairo_t* cr, double w, double h, Dice& dice) {
    branch(cr, w * 0.1, h, w * 0.3, h * 0.15, 12);
    branch(cr, w * 0.25, h * 0.45, w * 0.85, h * 0.3, 6);
    for (int i = 0; i < 26; ++i) {
        // Unlike the plum's, these blossoms are spread over a whole area and do not follow the
        // branches.
        blossom(cr, dice.between(w * 0.15, w * 0.9), dice.between(h * 0.1, h * 0.6), dice.between(6, 10), 0.98, 0.7,
                0.78);
    }
}

}  // namespace

bool paintScene(cairo_t* cr, double w, double h, const std::string& theme) {
    using Painter = std::function<void(cairo_t*, double, double, Dice&)>;
    static const std::map<std::string, Painter> kPainters = {
        {"moon", moon},   {"snow", snow},         {"willow", willow},
        {"plum", plum},   {"geese", geese},       {"boat", boat},
        {"chrysanthemum", chrysanthemum},         {"wine", wine},
        {"rain", rain},   {"river", river},       {"mountain", mountain},
        {"flower", flower},
    };
    // The lookup comes before any drawing, so an unknown theme leaves the context untouched.
    const auto it = kPainters.find(theme);
    if (it == kPainters.end()) return false;
    // A new Dice for each call, so a picture does not depend on what was painted before it.
    Dice dice(theme);
    // Painters change line width, line cap and source freely; the restore below gives the caller
    // its own settings back.
    cairo_save(cr);
    it->second(cr, w, h, dice);
    cairo_restore(cr);
    return true;
}
