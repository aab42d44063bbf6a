#pragma once

#include <map>
#include <memory>
#include <string>

namespace vd {

/// A bitmap font read from a text ".fnt" description: a line height, the page image and one
/// rectangle per character. Parsed once per file and cached; a missing or unreadable file
/// is logged once and gives an empty font. Main thread.
class BitmapFont {
public:
    struct Glyph {
        int x = 0, y = 0, width = 0, height = 0;
        int xOffset = 0, yOffset = 0, xAdvance = 0;
    };

    static std::shared_ptr<const BitmapFont> get(const std::string& fntFile);
    static void clearCache();
    /// Parses the text of a description; `pagePrefix` is put before the page image name.
    static std::shared_ptr<BitmapFont> parse(const std::string& text,
                                             const std::string& pagePrefix);

    int getLineHeight() const { return m_lineHeight; }
    const std::string& getPageImage() const { return m_page; }
    /// nullptr when the font has no such character.
    const Glyph* glyph(char32_t c) const;
    bool empty() const { return m_glyphs.empty(); }

private:
    int m_lineHeight = 0;
    std::string m_page;
    std::map<char32_t, Glyph> m_glyphs;
};

}  // namespace vd
