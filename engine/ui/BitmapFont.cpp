/*
 * Turns text font descriptions into glyph tables and shares one parsed copy per path. A lookup in
 * get() goes to the cache first; on a miss the file's text goes through parse(), which reads it
 * line by line and picks values out with the two helpers above it. The result is stored under the
 * path as given. Nothing here locks the cache.
 */
#include "engine/ui/BitmapFont.h"

#include <sstream>

#include "engine/platform/FileUtils.h"
#include "engine/ui/UiLog.h"

namespace vd {
namespace {

std::map<std::string, std::shared_ptr<const BitmapFont>>& cache() {
    static std::map<std::string, std::shared_ptr<const BitmapFont>> s_cache;
    return s_cache;
}

// Value of `key=` in a description line; quotes around it are dropped.
bool field(const std::string& line, const std::string& key, std::string& out) {
    // The leading space makes the whole key match: " id=" is not found in "grid=4". Padding the
    // line lets a key at its very start match too.
    const std::string probe = " " + key + "=";
    const std::string padded = " " + line;
    auto at = padded.find(probe);
    if (at == std::string::npos) return false;
    at += probe.size();
    if (at < padded.size() && padded[at] == '"') {
        const auto end = padded.find('"', at + 1);
        // A quoted value may hold spaces; without a closing quote it runs to the end of the line.
        out = padded.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    } else {
        // getline leaves the "\r" of a CRLF file in place, so it has to end a value here.
        const auto end = padded.find_first_of(" \t\r", at);
        out = padded.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return true;
}

// A missing key, text that is no number and a number too large for int all give 0, just like a
// written 0.
int intField(const std::string& line, const std::string& key) {
    std::string v;
    if (!field(line, key, v)) return 0;
    try {
        return std::stoi(v);
    } catch (...) {
        return 0;
    }
}

}  // namespace

std::shared_ptr<BitmapFont> BitmapFont::parse(const std::string& text,
                                              const std::string& pagePrefix) {
    auto font = std::make_shared<BitmapFont>();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The space in each prefix matters: "chars count=95" must not pass for a "char " line.
        if (line.rfind("common ", 0) == 0) {
            font->m_lineHeight = intField(line, "lineHeight");
        } else if (line.rfind("page ", 0) == 0) {
            std::string file;
            if (field(line, "file", file)) font->m_page = pagePrefix + file;
        } else if (line.rfind("char ", 0) == 0) {
            const int id = intField(line, "id");
            // A negative id such as -1 would turn into the huge code 0xFFFFFFFF in the cast below.
            if (id < 0) continue;
            Glyph g;
            g.x = intField(line, "x");
            g.y = intField(line, "y");
            g.width = intField(line, "width");
            g.height = intField(line, "height");
            g.xOffset = intField(line, "xoffset");
            g.yOffset = intField(line, "yoffset");
            g.xAdvance = intField(line, "xadvance");
            font->m_glyphs[static_cast<char32_t>(id)] = g;
        }
    }
    return font;
}

std::shared_ptr<const BitmapFont> BitmapFont::get(const std::string& fntFile) {
    auto& fonts = cache();
    auto it = fonts.find(fntFile);
    if (it != fonts.end()) return it->second;
    const std::string text = FileUtils::getInstance()->getStringFromFile(fntFile);
    const auto slash = fntFile.find_last_of('/');
    // "fonts/a.fnt" gives the prefix "fonts/", so the page image is looked for beside its
    // description.
    auto font = parse(text, slash == std::string::npos ? "" : fntFile.substr(0, slash + 1));
    if (font->empty())
        uiLog("bitmap font \"%s\" is missing or has no characters; shown empty", fntFile.c_str());
    // An empty font is stored as well, so a failed file is not read again until clearCache().
    fonts[fntFile] = font;
    return font;
}

// Fonts still held by callers stay alive; the next get() reads the file again.
void BitmapFont::clearCache() { cache().clear(); }

// The pointer leads into this font's map, so the caller must keep the font alive while using it.
const BitmapFont::Glyph* BitmapFont::glyph(char32_t c) const {
    auto it = m_glyphs.find(c);
    return it == m_glyphs.end() ? nullptr : &it->second;
}

}  // namespace vd
