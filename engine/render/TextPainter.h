#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace vd {

/// Draws lines of text with the font files and the glyph advances that FontMetrics measures
/// with: the face FontMetrics resolves for the font name, glyphs it lacks from the default
/// face, unhinted advances and kerning within one face. So a line is drawn exactly as wide as
/// it was measured, and layouts computed from label widths hold on screen. Shaped lines are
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
    /// Pen x of each glyph drawn for the line, in order (tests and caret placement).
    std::vector<float> glyphPositions(const std::string& fontName, float size,
                                      const std::string& line);

private:
    struct Face;
    struct Run;
    struct Shaped;

    TextPainter();
    Face* open(const std::string& path, long index);
    Face* faceFor(const std::string& fontName);
    const Shaped& shape(const std::string& fontName, float size, const std::string& line);

    void* m_library = nullptr;
    std::map<std::string, std::unique_ptr<Face>> m_faces;  // by "path#index"
    std::map<std::string, Face*> m_byName;
    std::map<std::tuple<std::string, long, std::string>, std::unique_ptr<Shaped>> m_shaped;

    static std::unique_ptr<TextPainter> s_instance;
};

}  // namespace vd
