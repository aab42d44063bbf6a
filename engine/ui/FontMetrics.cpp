#include "engine/ui/FontMetrics.h"

#include <hb.h>
#include <pango/pango.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "engine/platform/FileUtils.h"
#include "engine/ui/UiLog.h"
#include "util/Utf8.h"

namespace vd {

std::unique_ptr<FontMetrics> FontMetrics::s_instance;

struct FontMetrics::Face {
    FT_Face ft = nullptr;
    std::string path;
    long index = 0;
    long size26 = -1;  // size currently set on the face, 26.6 fixed point
};

namespace {

// breakBefore[i]: a line may break before character i, by the Unicode line breaking rules
// as Pango applies them for Chinese text.
std::vector<bool> breakOpportunities(const std::string& text, size_t characters) {
    std::vector<PangoLogAttr> attrs(characters + 1);
    pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1, pango_language_from_string("zh-cn"),
                        attrs.data(), static_cast<int>(attrs.size()));
    std::vector<bool> out(characters + 1, false);
    for (size_t i = 0; i <= characters; ++i) out[i] = attrs[i].is_line_break;
    return out;
}

}  // namespace

namespace {

// Used only when the font map names nothing that exists on this machine.
const char* const kBuiltInDefaults[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
};

bool fileExists(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

long to26(float size) { return std::lround(size * 64.0f); }

}  // namespace

FontMetrics* FontMetrics::getInstance() {
    if (!s_instance) s_instance.reset(new FontMetrics());
    return s_instance.get();
}

void FontMetrics::destroyInstance() { s_instance.reset(); }

FontMetrics::FontMetrics() {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        uiLog("FreeType failed to start; text sizes are estimated");
        lib = nullptr;
    }
    m_library = lib;
}

FontMetrics::~FontMetrics() {
    for (auto& [key, face] : m_faces) {
        if (face->ft) FT_Done_Face(face->ft);
    }
    m_faces.clear();
    if (m_library) FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

bool FontMetrics::loadFontMap(const std::string& fileName) {
    m_mapLoaded = true;
    m_map.clear();
    m_byName.clear();
    m_shaped.clear();  // by font name, which may now mean another file
    m_default = nullptr;
    m_defaultTried = false;
    const std::string text = FileUtils::getInstance()->getStringFromFile(fileName);
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (text.empty() || doc.HasParseError() || !doc.IsObject()) {
        uiLog("font map \"%s\" is missing or not a JSON object; using the built-in default font",
              fileName.c_str());
        return false;
    }
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        std::vector<Candidate> list;
        auto add = [&list](const rapidjson::Value& v) {
            if (v.IsString()) {
                list.push_back({v.GetString(), 0});
            } else if (v.IsObject() && v.HasMember("file") && v["file"].IsString()) {
                long face = v.HasMember("face") && v["face"].IsInt() ? v["face"].GetInt() : 0;
                list.push_back({v["file"].GetString(), face});
            }
        };
        if (it->value.IsArray()) {
            for (const auto& v : it->value.GetArray()) add(v);
        } else {
            add(it->value);
        }
        m_map[it->name.GetString()] = std::move(list);
    }
    return true;
}

void FontMetrics::ensureMap() {
    if (!m_mapLoaded) loadFontMap("fonts.json");
}

FontMetrics::Face* FontMetrics::openFile(const std::string& path, long index) {
    const std::string key = path + "#" + std::to_string(index);
    auto found = m_faces.find(key);
    if (found != m_faces.end()) return found->second.get();
    if (!m_library || !fileExists(path)) return nullptr;
    FT_Face ft = nullptr;
    if (FT_New_Face(static_cast<FT_Library>(m_library), path.c_str(), index, &ft) != 0) {
        uiLog("font file \"%s\" (face %ld) cannot be opened", path.c_str(), index);
        return nullptr;
    }
    auto face = std::make_unique<Face>();
    face->ft = ft;
    face->path = path;
    face->index = index;
    Face* raw = face.get();
    m_faces[key] = std::move(face);
    return raw;
}

FontMetrics::Face* FontMetrics::openFirst(const std::string& key) {
    auto it = m_map.find(key);
    if (it == m_map.end()) return nullptr;
    for (const Candidate& c : it->second) {
        std::string path = c.file;
        if (!path.empty() && path[0] != '/')
            path = FileUtils::getInstance()->fullPathForFilename(c.file);
        if (Face* f = openFile(path, c.face)) return f;
    }
    return nullptr;
}

FontMetrics::Face* FontMetrics::defaultFace() {
    if (m_defaultTried) return m_default;
    m_defaultTried = true;
    ensureMap();
    m_default = openFirst("default");
    for (const char* path : kBuiltInDefaults) {
        if (m_default) break;
        m_default = openFile(path, 0);
    }
    if (!m_default) uiLog("no default font file found; text sizes are estimated");
    return m_default;
}

FontMetrics::Face* FontMetrics::faceFor(const std::string& fontName) {
    auto it = m_byName.find(fontName);
    if (it != m_byName.end()) return it->second;
    ensureMap();
    Face* face = openFirst(fontName);
    if (!face) {
        // A layout may name a font file of its own under res/.
        std::string path = fontName;
        if (!path.empty() && path[0] != '/')
            path = FileUtils::getInstance()->fullPathForFilename(fontName);
        if (!path.empty()) face = openFile(path, 0);
    }
    if (!face) {
        face = defaultFace();
        if (!fontName.empty())
            uiLog("font \"%s\" not found; using the default font", fontName.c_str());
    }
    m_byName[fontName] = face;
    return face;
}

ResolvedFont FontMetrics::resolve(const std::string& fontName) {
    Face* face = faceFor(fontName);
    if (!face) return {};
    return {face->path, face->index};
}

void FontMetrics::setSize(Face* face, float size) {
    const long s = to26(size);
    if (face->size26 == s) return;
    FT_Set_Char_Size(face->ft, 0, s, 72, 72);
    face->size26 = s;
}

ShapedLine FontMetrics::shapeRange(Face* primary, const std::vector<char32_t>& text, size_t begin,
                                   size_t end, float size) {
    // The line alone is the shaper's context: it is drawn alone.
    const std::vector<char32_t> line(text.begin() + static_cast<long>(begin),
                                     text.begin() + static_cast<long>(end));
    ShapedLine out;
    Face* fallback = defaultFace();
    if (!primary && !fallback) {
        // No font file at all: a rough guess keeps layouts usable.
        for (char32_t c : line) {
            out.advances.push_back(utf8::isCjk(c) ? size : size * 0.55f);
            out.width += out.advances.back();
        }
        return out;
    }
    // Runs of one face and one script: a character the primary face lacks comes from the
    // default face; characters common to all scripts (spaces, digits, punctuation) join the
    // run they stand in.
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    auto faceOf = [&](char32_t c) {
        if (primary && FT_Get_Char_Index(primary->ft, c) != 0) return primary;
        if (fallback && (!primary || FT_Get_Char_Index(fallback->ft, c) != 0)) return fallback;
        return primary;
    };
    auto realScript = [](hb_script_t s) {
        return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN;
    };
    size_t runStart = 0;
    Face* runFace = nullptr;
    hb_script_t runScript = HB_SCRIPT_UNKNOWN;
    auto flush = [&](size_t runEnd) {
        if (runEnd > runStart)
            m_shaper.shapeRun({runFace->path, runFace->index}, line, runStart, runEnd, size, out);
    };
    for (size_t i = 0; i < line.size(); ++i) {
        Face* face = faceOf(line[i]);
        const hb_script_t script = hb_unicode_script(unicode, line[i]);
        const bool scriptChanges =
            realScript(script) && realScript(runScript) && script != runScript;
        if (i > runStart && (face != runFace || scriptChanges)) {
            flush(i);
            runStart = i;
            runScript = HB_SCRIPT_UNKNOWN;
        }
        runFace = face;
        if (realScript(script)) runScript = script;
    }
    flush(line.size());
    out.advances.resize(line.size(), 0.0f);
    return out;
}

const ShapedLine& FontMetrics::shape(const std::string& fontName, const std::string& line,
                                     float size) {
    auto key = std::make_tuple(fontName, to26(size), line);
    auto it = m_shaped.find(key);
    if (it != m_shaped.end()) return it->second;
    // Lines are small; the cap only guards against a text that changes every frame.
    constexpr size_t kMaxShapedLines = 4096;
    if (m_shaped.size() >= kMaxShapedLines) m_shaped.clear();
    const std::vector<char32_t> cps = utf8::decode(line);
    ShapedLine shaped = shapeRange(faceFor(fontName), cps, 0, cps.size(), size);
    return m_shaped.emplace(std::move(key), std::move(shaped)).first->second;
}

float FontMetrics::lineHeight(const std::string& fontName, float size) {
    Face* face = faceFor(fontName);
    if (!face) return size * 1.2f;
    setSize(face, size);
    return static_cast<float>(face->ft->size->metrics.height) / 64.0f;
}

float FontMetrics::measureWidth(const std::string& fontName, const std::string& text, float size) {
    return layout(fontName, text, size, 0, LineBreak::Words).width;
}

TextBlock FontMetrics::layout(const std::string& fontName, const std::string& text, float size,
                              float maxWidth, LineBreak mode) {
    TextBlock block;
    Face* face = faceFor(fontName);
    if (face) {
        setSize(face, size);
        const auto& m = face->ft->size->metrics;
        block.lineHeight = static_cast<float>(m.height) / 64.0f;
        block.ascender = static_cast<float>(m.ascender) / 64.0f;
        block.descender = static_cast<float>(m.descender) / 64.0f;
    } else {
        block.lineHeight = size * 1.2f;
        block.ascender = size * 0.9f;
        block.descender = -size * 0.3f;
    }

    const std::vector<char32_t> cps = utf8::decode(text);
    // Whether cps[a, b) fits the line. The advances of the whole text decide unless they come
    // within an em of the limit, where the line's own shaping can differ (kerning, a ligature
    // across the break): then the candidate is shaped as it would be drawn. So a line is never
    // wider than allowed, and only the lines kept go to the cache.
    std::vector<float> prefix;
    auto fits = [&](size_t a, size_t b) {
        if (prefix.empty()) {
            prefix.assign(cps.size() + 1, 0.0f);
            size_t start = 0;
            for (size_t i = 0; i <= cps.size(); ++i) {
                if (i < cps.size() && cps[i] != '\n') continue;
                const ShapedLine hard = shapeRange(face, cps, start, i, size);
                for (size_t k = start; k < i; ++k) prefix[k + 1] = prefix[k] + hard.advances[k - start];
                if (i < cps.size()) prefix[i + 1] = prefix[i];
                start = i + 1;
            }
        }
        const float estimate = prefix[b] - prefix[a];
        if (estimate + size <= maxWidth) return true;
        if (estimate - size > maxWidth) return false;
        return shapeRange(face, cps, a, b, size).width <= maxWidth;
    };
    auto push = [&](size_t a, size_t b) {
        while (b > a && utf8::isSpace(cps[b - 1])) --b;  // trailing spaces take no room
        TextLine line{utf8::encode(cps, a, b), 0.0f};
        line.width = line.text.empty() ? 0.0f : shape(fontName, line.text, size).width;
        block.width = std::max(block.width, line.width);
        block.lines.push_back(std::move(line));
    };
    const bool limited = maxWidth > 0;
    const std::vector<bool> breakBefore = limited && mode == LineBreak::Words ? breakOpportunities(text, cps.size())
                                                                               : std::vector<bool>(cps.size() + 1, true);

    size_t lineStart = 0;
    size_t i = 0;
    bool lineHasContent = false;
    while (i < cps.size()) {
        const char32_t c = cps[i];
        if (c == '\n') {
            push(lineStart, i);
            lineStart = i + 1;
            lineHasContent = false;
            ++i;
            continue;
        }
        if (utf8::isSpace(c)) {
            if (!lineHasContent && lineStart == i && !block.lines.empty() && limited) {
                lineStart = ++i;  // a wrapped line does not start with a space
            } else {
                ++i;
            }
            continue;
        }
        // The next unit that must stay together, up to the next place the Unicode rules allow
        // a break: a Latin word, a CJK character with the punctuation that may not start a
        // line ("，", "？", "」") or end one ("「").
        size_t end = i + 1;
        if (mode == LineBreak::Words) {
            while (end < cps.size() && cps[end] != '\n' && !utf8::isSpace(cps[end]) && !breakBefore[end]) ++end;
        }
        if (!limited || fits(lineStart, end)) {
            lineHasContent = true;
            i = end;
            continue;
        }
        if (lineHasContent) {
            push(lineStart, i);
            lineStart = i;
            lineHasContent = false;
            continue;  // retry the unit on a fresh line
        }
        // The unit alone is too wide: split it by character, at least one per line.
        size_t k = i + 1;
        while (k < end && fits(lineStart, k + 1)) ++k;
        push(lineStart, k);
        lineStart = k;
        i = k;
    }
    // A split at the very end leaves nothing over; a final "\n" does open an empty line.
    if (lineStart < cps.size() || block.lines.empty() || cps.back() == '\n')
        push(lineStart, cps.size());
    block.height = block.lineHeight * static_cast<float>(block.lines.size());
    return block;
}

}  // namespace vd
