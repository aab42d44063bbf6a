/*
 * Turns shaped text into Cairo glyph lists and draws them. A line is looked up by font, size and
 * text; on a miss FontMetrics shapes it, the font files it needs are opened, and the glyphs are
 * stored grouped by face. Drawing and measuring use the same cached entry, which keeps them in
 * agreement. Glyph lists point into the face table, so the faces must outlive them.
 */
#include "engine/render/TextPainter.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "engine/ui/FontMetrics.h"
#include "engine/ui/UiLog.h"

namespace vd {

std::unique_ptr<TextPainter> TextPainter::s_instance;

namespace {

// Size in 1/64 units, for use in the cache key: 12.5 becomes 800. Sizes that round to the same
// unit share an entry.
long to26(float size) { return std::lround(size * 64.0f); }

// Lines are small; the cap only guards against a text that changes every frame.
constexpr size_t kMaxLines = 4096;

}  // namespace

struct TextPainter::Face {
    // Closed by Cairo's user data callback, not by this struct.
    FT_Face drawing = nullptr;
    cairo_font_face_t* cairo = nullptr;
};

struct TextPainter::Run {
    // Not owned; it points into `m_faces`.
    Face* face = nullptr;
    std::vector<cairo_glyph_t> glyphs;
};

struct TextPainter::Glyphs {
    std::vector<Run> runs;
    float width = 0;
};

TextPainter* TextPainter::getInstance() {
    if (!s_instance) s_instance.reset(new TextPainter());
    return s_instance.get();
}

void TextPainter::destroyInstance() { s_instance.reset(); }

TextPainter::TextPainter() {
    // A failed start leaves the library null, which makes `open` return null for every font.
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        uiLog("FreeType failed to start; text is not drawn");
        lib = nullptr;
    }
    m_library = lib;
}

TextPainter::~TextPainter() {
    // Cleared first, because the runs hold pointers to the faces released below.
    m_glyphs.clear();
    for (auto& [key, face] : m_faces) {
        // Cairo may keep the font face in its caches; it closes the FreeType face through
        // the user data once it lets go.
        if (face && face->cairo) cairo_font_face_destroy(face->cairo);
    }
    m_faces.clear();
    // The library stays: faces Cairo still caches belong to it.
}

// Returns the face for a file and index, opening it on first use. A failure is stored as null, so
// it is logged once and not tried again for each line.
TextPainter::Face* TextPainter::open(const std::string& path, long index) {
    if (path.empty() || !m_library) return nullptr;
    const std::string key = path + "#" + std::to_string(index);
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second.get();
    auto face = std::make_unique<Face>();
    if (FT_New_Face(static_cast<FT_Library>(m_library), path.c_str(), index, &face->drawing) != 0) {
        uiLog("font file \"%s\" (face %ld) cannot be opened for drawing", path.c_str(), index);
        m_faces[key] = nullptr;
        return nullptr;
    }
    face->cairo = cairo_ft_font_face_create_for_ft_face(face->drawing, FT_LOAD_NO_HINTING);
    // Cairo identifies user data by the address of its key, hence a static.
    static const cairo_user_data_key_t kFaceKey{};
    cairo_font_face_set_user_data(face->cairo, &kFaceKey, face->drawing,
                                  [](void* ft) { FT_Done_Face(static_cast<FT_Face>(ft)); });
    Face* raw = face.get();
    m_faces[key] = std::move(face);
    return raw;
}

const TextPainter::Glyphs& TextPainter::glyphs(const std::string& fontName, float size,
                                               const std::string& line) {
    auto key = std::make_tuple(fontName, to26(size), line);
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end()) return *it->second;
    // Empties the whole cache, which ends every reference returned earlier. Callers must finish
    // with one result before asking for the next.
    if (m_glyphs.size() >= kMaxLines) m_glyphs.clear();

    auto out = std::make_unique<Glyphs>();
    const ShapedLine& shaped = FontMetrics::getInstance()->shape(fontName, line, size);
    for (const GlyphRun& run : shaped.runs) {
        Face* face = open(run.font.path, run.font.faceIndex);
        // A run whose font cannot be opened is left out, but the width below still counts it, so
        // the layout does not shift.
        if (!face) continue;
        Run drawn{face, {}};
        drawn.glyphs.reserve(run.glyphs.size());
        // The shaper's offsets point up; the lines are drawn with y pointing down.
        for (const ShapedGlyph& g : run.glyphs) drawn.glyphs.push_back({g.index, g.x, -g.y});
        out->runs.push_back(std::move(drawn));
    }
    out->width = shaped.width;
    // Taken before the move; the object stays where it is on the heap while its owner goes into
    // the map.
    auto& ref = *out;
    m_glyphs[std::move(key)] = std::move(out);
    return ref;
}

void TextPainter::drawLine(cairo_t* cr, const std::string& fontName, float size,
                           const std::string& line) {
    if (line.empty() || size <= 0) return;
    const Glyphs& shaped = glyphs(fontName, size, line);
    if (shaped.runs.empty()) return;
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting would alter glyph shapes and advances, and the line would no longer match its
    // unhinted measurements.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_font_size(cr, size);
    for (const Run& run : shaped.runs) {
        cairo_set_font_face(cr, run.face->cairo);
        cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
    }
}

float TextPainter::lineWidth(const std::string& fontName, float size, const std::string& line) {
    return line.empty() ? 0.0f : glyphs(fontName, size, line).width;
}

}  // namespace vd
