/*
 * Turns stretches of code points into positioned glyphs through HarfBuzz and appends them to a
 * line. Each shapeRun call starts at the width the line has so far and leaves it enlarged, so runs
 * must be shaped in the order they stand on the line. One buffer and a cache of opened fonts are
 * reused by all calls.
 */
#include "engine/ui/TextShaper.h"

#include <hb.h>

#include <cmath>

#include "engine/ui/UiLog.h"

namespace vd {

TextShaper::TextShaper() : m_buffer(hb_buffer_create()) {}

TextShaper::~TextShaper() {
    for (auto& [key, font] : m_fonts) {
        if (font) hb_font_destroy(font);
    }
    hb_buffer_destroy(m_buffer);
}

// A failed file is cached as nullptr too, so it is opened and logged just once. An empty path
// returns before the cache and is not logged.
hb_font_t* TextShaper::fontFor(const ResolvedFont& font) {
    if (font.path.empty()) return nullptr;
    const std::string key = font.path + "#" + std::to_string(font.faceIndex);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second;
    hb_font_t* out = nullptr;
    // The file is mapped, not read: the CJK collections are tens of megabytes.
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(font.path.c_str());
    if (blob) {
        hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(font.faceIndex));
        // HarfBuzz hands back an empty face for data it cannot read, hence the glyph count test.
        // The font keeps its own reference to the face, and the face to the blob, so both can be
        // released here.
        if (hb_face_get_glyph_count(face) > 0) out = hb_font_create(face);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    if (!out)
        uiLog("font file \"%s\" (face %ld) cannot be shaped with", font.path.c_str(),
              font.faceIndex);
    m_fonts[key] = out;
    return out;
}

bool TextShaper::usable(const ResolvedFont& font) { return fontFor(font) != nullptr; }

void TextShaper::shapeRun(const ResolvedFont& font, const std::vector<char32_t>& text, size_t begin,
                          size_t end, float size, ShapedLine& line) {
    // Done before the early return, so that a run without a usable font still leaves one advance
    // per character, at zero.
    if (line.advances.size() < text.size()) line.advances.resize(text.size(), 0.0f);
    hb_font_t* hb = fontFor(font);
    if (!hb || end <= begin) return;
    // Positions come out in 26.6 pixels, unhinted, as the glyphs are drawn.
    const int scale = static_cast<int>(std::lround(size * 64.0f));
    // The cached font carries no size in its key, so the scale is set again for each run.
    hb_font_set_scale(hb, scale, scale);

    hb_buffer_clear_contents(m_buffer);
    // Passing the whole text with an offset gives the shaper context and makes cluster values
    // indices into the whole text, which the advances below rely on.
    hb_buffer_add_utf32(m_buffer, reinterpret_cast<const uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(begin),
                        static_cast<int>(end - begin));
    hb_buffer_guess_segment_properties(m_buffer);
    // The game's text is Simplified Chinese: the font's locale forms apply (punctuation).
    static hb_language_t const kChinese = hb_language_from_string("zh-cn", -1);
    hb_buffer_set_language(m_buffer, kChinese);
    hb_shape(hb, m_buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(m_buffer, &count);
    GlyphRun run;
    run.font = font;
    run.glyphs.reserve(count);
    // The pen adds up in double and is rounded to float once at the end. With a width of 30 and
    // advances of 640 and 320 units, glyphs land at 30 and 40 and the width becomes 45.
    double pen = line.width;
    for (unsigned i = 0; i < count; ++i) {
        run.glyphs.push_back({info[i].codepoint, static_cast<float>(pen + pos[i].x_offset / 64.0),
                              static_cast<float>(pos[i].y_offset / 64.0)});
        const double advance = pos[i].x_advance / 64.0;
        if (info[i].cluster < line.advances.size())
            line.advances[info[i].cluster] += static_cast<float>(advance);
        pen += advance;
    }
    line.width = static_cast<float>(pen);
    line.runs.push_back(std::move(run));
}

}  // namespace vd
