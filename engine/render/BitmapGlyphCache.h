#pragma once

#include <map>
#include <string>
#include <tuple>

#include "engine/ui/BitmapFont.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vd {

/// The glyphs of bitmap fonts resampled to the pixel size they are drawn at, so that a digit
/// drawn smaller than its atlas is averaged down once and then put on whole pixels, instead of
/// being filtered at a fractional offset every frame. Owned by one renderer; main thread only.
class BitmapGlyphCache {
public:
    BitmapGlyphCache() = default;
    ~BitmapGlyphCache();
    BitmapGlyphCache(const BitmapGlyphCache&) = delete;
    BitmapGlyphCache& operator=(const BitmapGlyphCache&) = delete;

    /// The glyph `g` of `page` (known as `pageKey`, which names the page and its tint) at
    /// `width` x `height` pixels; nullptr for an empty glyph. Valid until the next call.
    cairo_surface_t* glyph(cairo_surface_t* page, const std::string& pageKey,
                           const BitmapFont::Glyph& g, int width, int height);

private:
    using Key =
        std::tuple<std::string, int, int, int, int>;  // page, glyph x, glyph y, width, height
    std::map<Key, cairo_surface_t*> m_glyphs;
};

}  // namespace vd
