#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace vd {

/// Draws lines of text as FontMetrics shapes them: the same glyphs from the same font files at
/// the same unhinted positions. So a line is drawn exactly as wide as it was measured, and
/// layouts computed from label widths hold on screen. The glyph lists handed to Cairo are
/// cached. Main thread only.
class TextPainter {
public:
    static TextPainter* getInstance();
    static void destroyInstance();

    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    /// Draws `line` (no line breaks) with the baseline's left end at the user-space origin of
    /// `cr`, whose y axis must point down. The source colour must be set by the caller.
    void drawLine(cairo_t* cr, const std::string& fontName, float size, const std::string& line);
    /// The pen advance of the line as drawn.
    float lineWidth(const std::string& fontName, float size, const std::string& line);

private:
    struct Face;
    struct Run;
    struct Glyphs;

    TextPainter();
    Face* open(const std::string& path, long index);
    const Glyphs& glyphs(const std::string& fontName, float size, const std::string& line);

    void* m_library = nullptr;
    std::map<std::string, std::unique_ptr<Face>> m_faces;  // by "path#index"
    std::map<std::tuple<std::string, long, std::string>, std::unique_ptr<Glyphs>> m_glyphs;

    static std::unique_ptr<TextPainter> s_instance;
};

}  // namespace vd
