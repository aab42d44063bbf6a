// Every image and sound the code, the layouts and the texts name exists under res/.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "scenes/common/AvatarImage.h"
#include "server/Database.h"
#include "server/PoetryImporter.h"
#include "server/Statement.h"
#include "server/economy/EconomySchema.h"

namespace fs = std::filesystem;

namespace {

// Sources are scanned and assets looked up relative to this folder, which the build passes in as a
// macro.
const fs::path kRoot = VD_SOURCE_DIR;

// A file that cannot be opened reads as empty, which the font check further down relies on to
// report it as missing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isAsset(const std::string& s) { return s.rfind("Images/", 0) == 0 || s.rfind("Music/", 0) == 0; }
// Tells finished paths from prefixes. "Images/a.png" is whole, while "Images/a%d.png" and
// "Images/a" still need something filled in at run time.
bool isWhole(const std::string& s) {
    return s.find('%') == std::string::npos &&
           (s.size() > 4 && (s.compare(s.size() - 4, 4, ".png") == 0 || s.compare(s.size() - 4, 4, ".mp3") == 0));
}

// Walks the JSON recursively and tests string values, not member names. A path found twice keeps
// the place where it was found first, because emplace() does not overwrite.
void collectJson(const rapidjson::Value& v, const std::string& where, std::map<std::string, std::string>& out) {
    if (v.IsString()) {
        if (isAsset(v.GetString())) out.emplace(v.GetString(), where);
    } else if (v.IsObject()) {
        for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) collectJson(it->value, where, out);
    } else if (v.IsArray()) {
        for (const auto& e : v.GetArray()) collectJson(e, where, out);
    }
}

// Item picture names as the economy server seeds its catalogue; worn items of the kinds
// the menu shows also have an active and an inactive status icon.
std::vector<std::string> catalogueImages() {
    char tmpl[] = "/tmp/vd-assets-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::vector<std::string> names;
    {
        // The inner scope closes the statement and then the database before the folder holding its
        // file is deleted.
        Database db;
        std::string error;
        EXPECT_TRUE(db.open(dir + "/eco.sqlite", error)) << error;
        EXPECT_TRUE(EconomySchema::migrate(db));
        Statement st(db, "SELECT imgurl, proptype FROM eco_items");
        while (st.step()) {
            const std::string img = st.columnText(0);
            const int64_t type = st.columnInt(1);
            names.push_back(img + ".png");
            // These types need three pictures: an item "x" gives x.png, x_status.png and
            // x_status_g.png. Other types need just the first.
            if (type == 1 || type == 2 || type == 8) {
                names.push_back(img + "_status.png");
                names.push_back(img + "_status_g.png");
            }
        }
    }
    fs::remove_all(dir);
    // An empty catalogue would otherwise let the shop pictures pass without one of them being
    // checked.
    EXPECT_FALSE(names.empty()) << "the economy catalogue seeds no items";
    return names;
}

// Both ends are included, so numbered(1, 3) gives 1.png, 2.png and 3.png.
std::vector<std::string> numbered(int from, int to, const std::string& suffix = ".png") {
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n) out.push_back(std::to_string(n) + suffix);
    return out;
}

// The picture names are data in Content.json under danImg1 to danImg9. A missing key is reported
// and the loop goes on, so one run lists all the gaps.
std::vector<std::string> danImages() {
    rapidjson::Document doc;
    const std::string text = readFile(kRoot / "res/Content.json");
    doc.Parse(text.c_str(), text.size());
    std::vector<std::string> out;
    for (int dan = 1; dan <= 9; ++dan) {
        const std::string key = "danImg" + std::to_string(dan);
        if (doc.IsObject() && doc.HasMember(key.c_str()) && doc[key.c_str()].IsString())
            out.push_back(std::string(doc[key.c_str()].GetString()) + ".png");
        else
            ADD_FAILURE() << "Content.json lacks " << key;
    }
    return out;
}

// Paths the code completes at run time, with what completes them. A new prefix in the code
// fails the test until it is listed here with its data.
const std::map<std::string, std::function<std::vector<std::string>()>>& dynamicPrefixes() {
    // Keys must equal the string literal in the code character for character. The values are
    // functions, so the database and JSON work behind them is done just for prefixes the scan
    // really meets.
    static const std::map<std::string, std::function<std::vector<std::string>()>> kPrefixes = {
        {"Images/NewShop/Tool/", catalogueImages},
        {"Images/ImgSubject/T/",
         [] {
             std::vector<std::string> out;
             for (const auto& theme : PoetryImporter::pictureThemes()) out.push_back(theme.image);
             return out;
         }},
        {"Images/UserDan/", danImages},
        {"Images/UserDan/UserDanResult", [] { return numbered(1, 9); }},
        {"Images/Expression/Exp", [] { return numbered(1, 15); }},
        {"Images/GameHeadImg/HeadImg_Other%d.png", [] { return numbered(1, 6); }},
        {"Images/GameHeadImg/HeadImg_Other", [] { return numbered(1, 6); }},
        {"Images/GameTask/TaskBox", [] { return numbered(1, 3); }},
        {"Images/GameHeadImg/HeadFace", [] { return numbered(1, AvatarImage::kPlaceholderFaces); }},
        {"Images/GameRank/GameRankFrame", [] { return numbered(1, 4); }},
        {"Images/GuoZi/Book", [] { return numbered(1, 3); }},
        {"Images/GuoZi/btnGuoCat", [] { return numbered(1, 4); }},
        {"Images/NewShop/NewShop_SmallFrame", [] { return numbered(1, 3); }},
        {"Images/Train/TDan", [] { return numbered(1, 9); }},
        {"Images/Train/TDanGray", [] { return numbered(1, 9); }},
        {"Images/GameMatch/GameMatchTime", [] { return numbered(1, 3); }},
    };
    return kPrefixes;
}

std::string expand(const std::string& prefix, const std::string& completion) {
    // With a format, "HeadImg_Other%d.png" and "3.png" give "HeadImg_Other3.png": the completion
    // loses its four-character extension because the pattern brings its own. Without one the two
    // are simply joined, so "TDan" and "3.png" give "TDan3.png".
    const size_t format = prefix.find("%d");
    if (format == std::string::npos) return prefix + completion;
    // "%d.png" patterns: the completion is "<n>.png".
    return prefix.substr(0, format) + completion.substr(0, completion.size() - 4) + prefix.substr(format + 2);
}

}  // namespace

// Works in two stages: first it gathers the paths named by layouts, texts and source code,
// completing the prefixes from the table above, and then it looks for each one on disk. Missing
// files are collected into one message, so a single run shows them all.
TEST(AssetPaths, EveryNamedImageAndSoundExists) {
    std::map<std::string, std::string> named;  // path -> where it is named
    std::set<std::string> prefixes;
    for (const auto& entry : fs::directory_iterator(kRoot / "res/layouts")) {
        if (entry.path().extension() != ".json") continue;
        rapidjson::Document doc;
        const std::string text = readFile(entry.path());
        doc.Parse(text.c_str(), text.size());
        // A layout that does not parse would contribute no paths and hide its missing images, so
        // the test stops here.
        ASSERT_FALSE(doc.HasParseError()) << entry.path();
        collectJson(doc, entry.path().filename().string(), named);
    }
    {
        rapidjson::Document doc;
        const std::string text = readFile(kRoot / "res/Content.json");
        doc.Parse(text.c_str(), text.size());
        collectJson(doc, "Content.json", named);
    }
    // Matches a quoted literal that starts with one of the two asset folders. Group 1 is the path
    // without its quotes. The source is searched as plain text, so literals in comments count too.
    const std::regex literal("\"((Images|Music)/[^\"]*)\"");
    for (const char* dir : {"app", "core", "scenes", "net"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kRoot / dir)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string text = readFile(entry.path());
            for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
                const std::string path = (*it)[1];
                // Whole paths can be checked as they are. The rest are kept as a set, so a prefix
                // used in several sources is completed or reported once.
                if (isWhole(path)) {
                    named.emplace(path, fs::relative(entry.path(), kRoot).string());
                } else {
                    prefixes.insert(path);
                }
            }
        }
    }
    // Some prefixes are parents of others ("Images/UserDan/" of "Images/UserDan/UserDanResult").
    for (const std::string& prefix : prefixes) {
        auto it = dynamicPrefixes().find(prefix);
        // An unknown prefix fails the test but does not end it, so the remaining ones are still
        // examined.
        if (it == dynamicPrefixes().end()) {
            ADD_FAILURE() << "\"" << prefix << "\" is completed at run time; list what completes it";
            continue;
        }
        for (const std::string& completion : it->second()) named.emplace(expand(prefix, completion), prefix + "...");
    }

    // Bitmap fonts, and the page image each one names.
    std::map<std::string, std::string> fonts;
    // Layouts are searched as raw text here, because fonts are recognised by their extension and
    // need not lie under Images/ or Music/.
    const std::regex fntLiteral("\"([^\"]*\\.fnt)\"");
    for (const auto& entry : fs::directory_iterator(kRoot / "res/layouts")) {
        const std::string text = readFile(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), fntLiteral), end; it != end; ++it)
            fonts.emplace((*it)[1], entry.path().filename().string());
    }
    std::string missing;
    for (const auto& [fnt, where] : fonts) {
        const std::string text = readFile(kRoot / "res" / fnt);
        // The match refers into the text it was run on, so that string must stay alive and
        // unchanged while the match is used. It is declared in the same loop pass for that reason.
        const std::smatch page = [&] {
            std::smatch m;
            std::regex_search(text, m, std::regex("page id=0 file=\"([^\"]+)\""));
            return m;
        }();
        // An absent or empty font gets its own entry. Otherwise the picture of page 0 is looked
        // for beside the font file, since the name in it is relative to that folder.
        if (text.empty()) {
            missing += "\n  " + fnt + "  (" + where + ")";
        } else if (page.empty() ||
                   !fs::exists((kRoot / "res" / fnt).parent_path() / page[1].str())) {
            missing += "\n  the page image of " + fnt;
        }
    }
    for (const auto& [path, where] : named) {
        if (!fs::exists(kRoot / "res" / path)) missing += "\n  " + path + "  (" + where + ")";
    }
    EXPECT_TRUE(missing.empty()) << "missing under res/ (add them to tools/artgen/art-manifest.json):"
                                 << missing;
    // Guards against passing with nothing checked, for example if the patterns stopped matching
    // and hardly any paths were collected.
    EXPECT_GT(named.size(), 20u);
}
