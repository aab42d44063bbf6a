#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ui/TextShaper.h"

namespace vd {

/// Where a line of text may break when it is wider than the allowed width.
enum class LineBreak {
    Words,     ///< between CJK characters and at spaces; a word wider than the line is split
    Anywhere,  ///< between any two characters
};

struct TextLine {
    std::string text;
    float width = 0;
};

/// A text laid out in lines. `height` is the number of lines times the line height.
struct TextBlock {
    std::vector<TextLine> lines;
    float width = 0;
    float height = 0;
    float lineHeight = 0;
    float ascender = 0;
    float descender = 0;  ///< negative: below the baseline
};

/// Text measurement and shaping. Font names used by the game ("simhei.ttf", "Arial"...)
/// are mapped to installed files by "fonts.json" (found through FileUtils); a name that
/// is not in the map and is no font file falls back to the "default" entry, logged once.
/// Characters missing from a face come from the default face. Lines are shaped by
/// TextShaper, and the widths of a layout are those of the shaped lines the renderer draws,
/// so a label is drawn exactly as wide as it measures. Line metrics come from FreeType.
/// Faces and shaped lines are cached. Main thread only.
class FontMetrics {
public:
    static FontMetrics* getInstance();
    /// Drops the faces and the map; the next getInstance() starts afresh (tests).
    static void destroyInstance();

    ~FontMetrics();
    FontMetrics(const FontMetrics&) = delete;
    FontMetrics& operator=(const FontMetrics&) = delete;

    /// Replaces the font map with the file `fileName` (resolved through FileUtils).
    /// Without a call, "fonts.json" is loaded on first use.
    bool loadFontMap(const std::string& fileName);

    ResolvedFont resolve(const std::string& fontName);

    /// Width of the text as shaped; a "\n" starts a new line and the widest counts.
    float measureWidth(const std::string& fontName, const std::string& text, float size);
    float lineHeight(const std::string& fontName, float size);

    /// Lays out `text` in lines no wider than `maxWidth` (0 or less: no limit; only "\n"
    /// breaks). A line always keeps at least one character, so nothing is lost.
    TextBlock layout(const std::string& fontName, const std::string& text, float size,
                     float maxWidth = 0, LineBreak mode = LineBreak::Words);

    /// The glyphs of one line (no "\n") as they are drawn. The reference stays valid until
    /// the next call.
    const ShapedLine& shape(const std::string& fontName, const std::string& line, float size);

private:
    struct Face;

    FontMetrics();
    void ensureMap();
    Face* faceFor(const std::string& fontName);
    Face* openFirst(const std::string& key);
    Face* openFile(const std::string& path, long index);
    Face* defaultFace();
    void setSize(Face* face, float size);
    // Shapes text[begin, end) alone, each character in `primary` or else the default face.
    ShapedLine shapeRange(Face* primary, const std::vector<char32_t>& text, size_t begin,
                          size_t end, float size);

    struct Candidate {
        std::string file;
        long face = 0;
    };

    void* m_library = nullptr;
    bool m_mapLoaded = false;
    std::map<std::string, std::vector<Candidate>> m_map;
    std::map<std::string, std::unique_ptr<Face>> m_faces;  // by "path#index"
    std::map<std::string, Face*> m_byName;                 // nullptr: resolved to nothing
    bool m_defaultTried = false;
    Face* m_default = nullptr;
    TextShaper m_shaper;
    // By font name, size in 26.6 fixed point and line.
    std::map<std::tuple<std::string, long, std::string>, ShapedLine> m_shaped;

    static std::unique_ptr<FontMetrics> s_instance;
};

}  // namespace vd
