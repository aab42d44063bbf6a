#include "engine/render/TextPainter.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "engine/ui/FontMetrics.h"
#include "engine/ui/UiLog.h"
#include "util/Utf8.h"

namespace vd {

std::unique_ptr<TextPainter> TextPainter::s_instance;

namespace {

long to26(float size) { return std::lround(size * 64.0f); }

// Shaped lines are small; the cap only guards against a text that changes every frame.
constexpr size_t kMaxShapedLines = 4096;

}  // namespace

struct TextPainter::Face {
    // Two handles on the same file: Cairo changes the size of the face it draws with, so the
    // advances are read from a face of our own.
    FT_Face metrics = nullptr;
    FT_Face drawing = nullptr;
    cairo_font_face_t* cairo = nullptr;
    long size26 = -1;
};

struct TextPainter::Run {
    Face* face = nullptr;
    std::vector<cairo_glyph_t> glyphs;
};

struct TextPainter::Shaped {
    std::vector<Run> runs;
    std::vector<float> positions;
    float width = 0;
};

TextPainter* TextPainter::getInstance() {
    if (!s_instance) s_instance.reset(new TextPainter());
    return s_instance.get();
}

void TextPainter::destroyInstance() { s_instance.reset(); }

TextPainter::TextPainter() {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        uiLog("FreeType failed to start; text is not drawn");
        lib = nullptr;
    }
    m_library = lib;
}

TextPainter::~TextPainter() {
    m_shaped.clear();
    for (auto& [key, face] : m_faces) {
        // Cairo may keep the font face in its caches; it closes the drawing face through
        // the user data once it lets go.
        if (face->cairo) cairo_font_face_destroy(face->cairo);
        if (face->metrics) FT_Done_Face(face->metrics);
    }
    m_faces.clear();
    // The library stays: faces Cairo still caches belong to it.
}

TextPainter::Face* TextPainter::open(const std::string& path, long index) {
    if (path.empty() || !m_library) return nullptr;
    const std::string key = path + "#" + std::to_string(index);
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second.get();
    auto lib = static_cast<FT_Library>(m_library);
    auto face = std::make_unique<Face>();
    if (FT_New_Face(lib, path.c_str(), index, &face->metrics) != 0 ||
        FT_New_Face(lib, path.c_str(), index, &face->drawing) != 0) {
        uiLog("font file \"%s\" (face %ld) cannot be opened for drawing", path.c_str(), index);
        if (face->metrics) FT_Done_Face(face->metrics);
        m_faces[key] = nullptr;
        return nullptr;
    }
    face->cairo = cairo_ft_font_face_create_for_ft_face(face->drawing, FT_LOAD_NO_HINTING);
    static const cairo_user_data_key_t kFaceKey{};
    cairo_font_face_set_user_data(face->cairo, &kFaceKey, face->drawing,
                                  [](void* ft) { FT_Done_Face(static_cast<FT_Face>(ft)); });
    Face* raw = face.get();
    m_faces[key] = std::move(face);
    return raw;
}

TextPainter::Face* TextPainter::faceFor(const std::string& fontName) {
    auto it = m_byName.find(fontName);
    if (it != m_byName.end()) return it->second;
    const ResolvedFont resolved = FontMetrics::getInstance()->resolve(fontName);
    Face* face = open(resolved.path, resolved.faceIndex);
    m_byName[fontName] = face;
    return face;
}

const TextPainter::Shaped& TextPainter::shape(const std::string& fontName, float size,
                                              const std::string& line) {
    auto key = std::make_tuple(fontName, to26(size), line);
    auto it = m_shaped.find(key);
    if (it != m_shaped.end()) return *it->second;
    if (m_shaped.size() >= kMaxShapedLines) m_shaped.clear();

    auto shaped = std::make_unique<Shaped>();
    Face* primary = faceFor(fontName);
    Face* fallback = faceFor("default");
    const long size26 = to26(size);
    auto setSize = [size26](Face* f) {
        if (f->size26 != size26) {
            FT_Set_Char_Size(f->metrics, 0, size26, 72, 72);
            f->size26 = size26;
        }
    };

    float pen = 0;
    Face* prevFace = nullptr;
    unsigned prevIndex = 0;
    for (char32_t c : utf8::decode(line)) {
        Face* face = primary;
        unsigned index = face ? FT_Get_Char_Index(face->metrics, c) : 0;
        if (index == 0 && fallback && fallback != face) {
            const unsigned other = FT_Get_Char_Index(fallback->metrics, c);
            if (other != 0 || !face) {
                face = fallback;
                index = other;
            }
        }
        if (!face) break;  // no font at all: nothing can be drawn
        setSize(face);
        if (prevFace == face && FT_HAS_KERNING(face->metrics)) {
            FT_Vector delta{0, 0};
            if (FT_Get_Kerning(face->metrics, prevIndex, index, FT_KERNING_UNFITTED, &delta) == 0)
                pen += static_cast<float>(delta.x) / 64.0f;
        }
        float advance = 0;
        if (FT_Load_Glyph(face->metrics, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
            advance = static_cast<float>(face->metrics->glyph->advance.x) / 64.0f;
        if (shaped->runs.empty() || shaped->runs.back().face != face) shaped->runs.push_back({face, {}});
        shaped->runs.back().glyphs.push_back({index, pen, 0.0});
        shaped->positions.push_back(pen);
        pen += advance;
        prevFace = face;
        prevIndex = index;
    }
    shaped->width = pen;
    auto& out = *shaped;
    m_shaped[std::move(key)] = std::move(shaped);
    return out;
}

void TextPainter::drawLine(cairo_t* cr, const std::string& fontName, float size,
                           const std::string& line) {
    if (line.empty() || size <= 0) return;
    const Shaped& shaped = shape(fontName, size, line);
    if (shaped.runs.empty()) return;
    cairo_font_options_t* options = cairo_font_options_create();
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
    return line.empty() ? 0.0f : shape(fontName, size, line).width;
}

std::vector<float> TextPainter::glyphPositions(const std::string& fontName, float size,
                                               const std::string& line) {
    return line.empty() ? std::vector<float>() : shape(fontName, size, line).positions;
}

}  // namespace vd
