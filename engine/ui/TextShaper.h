#pragma once

#include <map>
#include <string>
#include <vector>

typedef struct hb_buffer_t hb_buffer_t;
typedef struct hb_font_t hb_font_t;

namespace vd {

/// The font file behind a font name, as the renderer should open it.
struct ResolvedFont {
    std::string path;  ///< empty when no font file could be found at all
    long faceIndex = 0;
};

/// A glyph as the shaper placed it on a line, in pixels: `x` from the line's start along
/// the baseline, `y` the shaper's offset above it.
struct ShapedGlyph {
    unsigned index = 0;
    float x = 0;
    float y = 0;
};

/// Consecutive glyphs of one line that come from one font file.
struct GlyphRun {
    ResolvedFont font;
    std::vector<ShapedGlyph> glyphs;
};

/// One line of text shaped: its runs in drawing order, the pen advance each character adds
/// (the glyphs of a ligature count for its first character) and the whole pen advance.
struct ShapedLine {
    std::vector<GlyphRun> runs;
    std::vector<float> advances;
    float width = 0;
};

/// Shapes runs of text with HarfBuzz: glyph choice, advances, kerning, marks and the
/// punctuation forms of the Chinese locale all come from the font's own tables. Faces are
/// opened once per file. Main thread only.
class TextShaper {
public:
    TextShaper();
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    /// Whether the face of `font` can be shaped with (the file opens as a font).
    bool usable(const ResolvedFont& font);

    /// Shapes `text[begin, end)` with `font` at `size` pixels, the rest of `text` serving as
    /// context, and appends it to `line` as one run starting at the line's current width.
    void shapeRun(const ResolvedFont& font, const std::vector<char32_t>& text, size_t begin,
                  size_t end, float size, ShapedLine& line);

private:
    hb_font_t* fontFor(const ResolvedFont& font);

    hb_buffer_t* m_buffer = nullptr;
    std::map<std::string, hb_font_t*> m_fonts;  // by "path#index"; nullptr: not a font
};

}  // namespace vd
