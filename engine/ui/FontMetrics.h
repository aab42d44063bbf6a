#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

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

/// The font file behind a font name, as the renderer should open it.
struct ResolvedFont {
    std::string path;  ///< empty when no font file could be found at all
    long faceIndex = 0;
};

/// Text measurement with FreeType. Font names used by the game ("simhei.ttf", "Arial"...)
/// are mapped to installed files by "fonts.json" (found through FileUtils); a name that
/// is not in the map and is no font file falls back to the "default" entry, logged once.
/// Glyphs missing from a face are measured in the default face. Faces and glyph advances
/// are cached. Main thread only.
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

    /// Width of a single line with kerning; a "\n" starts a new line and the widest counts.
    float measureWidth(const std::string& fontName, const std::string& text, float size);
    float lineHeight(const std::string& fontName, float size);

    /// Lays out `text` in lines no wider than `maxWidth` (0 or less: no limit; only "\n"
    /// breaks). A line always keeps at least one character, so nothing is lost.
    TextBlock layout(const std::string& fontName, const std::string& text, float size,
                     float maxWidth = 0, LineBreak mode = LineBreak::Words);

private:
    struct Face;
    struct Glyph {
        float advance = 0;
        unsigned index = 0;
        const Face* face = nullptr;
    };

    FontMetrics();
    void ensureMap();
    Face* faceFor(const std::string& fontName);
    Face* openFirst(const std::string& key);
    Face* openFile(const std::string& path, long index);
    Face* defaultFace();
    void setSize(Face* face, float size);
    Glyph glyph(Face* primary, char32_t c, float size);
    float kerning(const Glyph& left, const Glyph& right, float size);
    // Pen advance of each character, kerning with its left neighbour already included.
    std::vector<float> advances(Face* face, const std::vector<char32_t>& text, float size);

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
    std::map<std::tuple<const Face*, long, char32_t>, Glyph> m_glyphs;

    static std::unique_ptr<FontMetrics> s_instance;
};

}  // namespace vd
