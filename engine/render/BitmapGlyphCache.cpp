#include "engine/render/BitmapGlyphCache.h"

#include <cairo.h>

namespace vd {
namespace {

// A countdown uses a dozen glyphs at one size; the cap only guards against a size that
// changes every frame (a scaling animation).
constexpr size_t kMaxGlyphs = 512;

}  // namespace

BitmapGlyphCache::~BitmapGlyphCache() {
    for (auto& [key, surface] : m_glyphs) cairo_surface_destroy(surface);
}

cairo_surface_t* BitmapGlyphCache::glyph(cairo_surface_t* page, const std::string& pageKey,
                                         const BitmapFont::Glyph& g, int width, int height) {
    if (!page || g.width <= 0 || g.height <= 0 || width <= 0 || height <= 0) return nullptr;
    Key key{pageKey, g.x, g.y, width, height};
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end()) return it->second;
    if (m_glyphs.size() >= kMaxGlyphs) {
        for (auto& [old, surface] : m_glyphs) cairo_surface_destroy(surface);
        m_glyphs.clear();
    }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, static_cast<double>(width) / g.width, static_cast<double>(height) / g.height);
    cairo_surface_t* piece = cairo_surface_create_for_rectangle(page, g.x, g.y, g.width, g.height);
    cairo_set_source_surface(cr, piece, 0, 0);
    // GOOD averages every atlas pixel a target pixel covers when shrinking.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, g.width, g.height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(piece);
    cairo_surface_flush(out);
    m_glyphs.emplace(std::move(key), out);
    return out;
}

}  // namespace vd
