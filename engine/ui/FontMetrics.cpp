#include "engine/ui/FontMetrics.h"

#include <glib.h>
#include <hb.h>
#include <pango/pango.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>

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
// as Pango applies them for Chinese text. `Anywhere` also breaks inside words, but still keeps
// closing punctuation off the start of a line and opening punctuation off its end.
std::vector<bool> breakOpportunities(const std::string& text, const std::vector<char32_t>& cps, LineBreak mode) {
    std::vector<PangoLogAttr> attrs(cps.size() + 1);
    pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1, pango_language_from_string("zh-cn"),
                        attrs.data(), static_cast<int>(attrs.size()));
    std::vector<bool> out(cps.size() + 1, false);
    for (size_t i = 0; i <= cps.size(); ++i) {
        out[i] = attrs[i].is_line_break;
        if (mode == LineBreak::Anywhere && i > 0 && i < cps.size())
            out[i] = out[i] || (g_unichar_isalnum(cps[i - 1]) && g_unichar_isalnum(cps[i]));
    }
    return out;
}

// A last line this short (in characters) reads as left over when the lines above could give
// it some of theirs.
constexpr size_t kShortLastLine = 2;

using LineRange = std::pair<size_t, size_t>;  // characters [first, second)

// Splits the paragraphs of one text into lines no wider than the limit.
struct LineWrapper {
    const std::vector<char32_t>& cps;
    const std::vector<bool>& breakBefore;
    bool limited = false;
    // Whether the characters [a, b) fit on one line, and about how wide they are.
    std::function<bool(size_t, size_t)> fits;
    std::function<float(size_t, size_t)> estimate;
    float maxWidth = 0;

    // Trailing spaces take no room.
    size_t trimmedEnd(size_t a, size_t b) const {
        while (b > a && utf8::isSpace(cps[b - 1])) --b;
        return b;
    }

    // The lines of the paragraph [a, b), which holds no "\n". It always gives one line at least.
    std::vector<LineRange> lines(size_t a, size_t b) const {
        bool split = false;
        std::vector<LineRange> out = greedy(a, b, split);
        if (!limited || split || out.size() < 2) return out;
        const LineRange& last = out.back();
        if (trimmedEnd(last.first, last.second) - last.first > kShortLastLine) return out;
        std::vector<LineRange> even = balanced(a, b, out.size());
        return even.empty() ? out : even;
    }

    // As many characters on each line as fit. `split` tells that a unit wider than the line
    // had to be cut between characters.
    std::vector<LineRange> greedy(size_t a, size_t b, bool& split) const {
        std::vector<LineRange> out;
        size_t lineStart = a;
        size_t i = a;
        bool lineHasContent = false;
        while (i < b) {
            if (utf8::isSpace(cps[i])) {
                // A wrapped line does not start with a space.
                if (!lineHasContent && lineStart == i && !out.empty() && limited) lineStart = i + 1;
                ++i;
                continue;
            }
            // The next unit that must stay together, up to the next place a break is allowed: a
            // Latin word, a CJK character with the punctuation that may not start a line ("，",
            // "？", "」") or end one ("「").
            size_t end = i + 1;
            while (end < b && !utf8::isSpace(cps[end]) && !breakBefore[end]) ++end;
            if (!limited || fits(lineStart, end)) {
                lineHasContent = true;
                i = end;
                continue;
            }
            if (lineHasContent) {
                out.emplace_back(lineStart, i);
                lineStart = i;
                lineHasContent = false;
                continue;  // retry the unit on a fresh line
            }
            // The unit alone is too wide: split it by character, at least one per line.
            split = true;
            size_t k = i + 1;
            while (k < end && fits(lineStart, k + 1)) ++k;
            out.emplace_back(lineStart, k);
            lineStart = k;
            i = k;
        }
        // A split at the very end leaves nothing over.
        if (lineStart < b || out.empty()) out.emplace_back(lineStart, b);
        return out;
    }

    // The paragraph in `count` lines of widths as even as they can be (the least sum of
    // squared room left on each line); empty when it does not fit in `count` lines.
    std::vector<LineRange> balanced(size_t a, size_t b, size_t count) const {
        std::vector<size_t> starts{a};
        for (size_t i = a + 1; i < b; ++i) {
            if (!utf8::isSpace(cps[i]) && (breakBefore[i] || utf8::isSpace(cps[i - 1]))) starts.push_back(i);
        }
        starts.push_back(b);
        const size_t n = starts.size();
        constexpr double kNone = -1;
        // cost[k][v]: the best k lines that end where start v begins; from[k][v] their last start.
        std::vector<std::vector<double>> cost(count + 1, std::vector<double>(n, kNone));
        std::vector<std::vector<size_t>> from(count + 1, std::vector<size_t>(n, 0));
        cost[0][0] = 0;
        for (size_t k = 1; k <= count; ++k) {
            for (size_t v = 1; v < n; ++v) {
                for (size_t u = 0; u < v; ++u) {
                    if (cost[k - 1][u] < 0) continue;
                    const size_t end = trimmedEnd(starts[u], starts[v]);
                    if (!fits(starts[u], end)) continue;
                    const double room = maxWidth - estimate(starts[u], end);
                    const double total = cost[k - 1][u] + room * room;
                    // Strictly better only: of equal spreads the one with the longest last line.
                    if (cost[k][v] < 0 || total < cost[k][v]) {
                        cost[k][v] = total;
                        from[k][v] = u;
                    }
                }
            }
        }
        if (cost[count][n - 1] < 0) return {};
        std::vector<LineRange> out(count);
        size_t v = n - 1;
        for (size_t k = count; k > 0; --k) {
            const size_t u = from[k][v];
            out[k - 1] = {starts[u], starts[v]};
            v = u;
        }
        return out;
    }
};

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
    auto estimate = [&](size_t a, size_t b) {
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
        return prefix[b] - prefix[a];
    };
    auto fits = [&](size_t a, size_t b) {
        const float width = estimate(a, b);
        if (width + size <= maxWidth) return true;
        if (width - size > maxWidth) return false;
        return shapeRange(face, cps, a, b, size).width <= maxWidth;
    };
    const bool limited = maxWidth > 0;
    const std::vector<bool> breakBefore =
        limited ? breakOpportunities(text, cps, mode) : std::vector<bool>(cps.size() + 1, true);
    const LineWrapper wrap{cps, breakBefore, limited, fits, estimate, maxWidth};

    size_t paragraph = 0;
    while (true) {
        size_t paragraphEnd = paragraph;
        while (paragraphEnd < cps.size() && cps[paragraphEnd] != '\n') ++paragraphEnd;
        for (const auto& [a, b] : wrap.lines(paragraph, paragraphEnd)) {
            TextLine line{utf8::encode(cps, a, wrap.trimmedEnd(a, b)), 0.0f};
            line.width = line.text.empty() ? 0.0f : shape(fontName, line.text, size).width;
            block.width = std::max(block.width, line.width);
            block.lines.push_back(std::move(line));
        }
        if (paragraphEnd >= cps.size()) break;
        paragraph = paragraphEnd + 1;  // a final "\n" opens an empty line
    }
    block.height = block.lineHeight * static_cast<float>(block.lines.size());
    return block;
}

}  // namespace vd
