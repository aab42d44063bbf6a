#include "server/PoetryImporter.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <rapidjson/document.h>

#include "server/Database.h"
#include "server/PoemStore.h"
#include "server/Utf8.h"
#include "server/VerseText.h"

namespace {

struct Source {
    const char* name;
    const char* folder;  // under <poetryDir>/dist
    const char* prefix;  // file name prefix; files are <prefix>*.json, or exactly `file`
    const char* file;
    int base;
    const char* category;  // the client's categories: 1 Tang poems, 2 Song ci, 3 Yuan qu, 4 Shijing
    const char* authorQuestion;
};

// Simplified-Chinese collections only; the package's other Tang files are Traditional.
// Famous collections come first and give the easy questions.
const Source kSources[] = {
    {"tang", "shuimotangshi", nullptr, "shuimotangshi.json", 1, "1", "的作者是？"},
    {"ci300", "songci", nullptr, "宋词三百首.json", 3, "2", "的作者是？"},
    {"shijing", "shijing", nullptr, "shijing.json", 4, "4", "出自《诗经》哪一部分？"},
    {"yuanqu", "yuanqu", nullptr, "yuanqu.json", 5, "3", "的作者是？"},
    {"ci", "songci", "ci.song.", nullptr, 7, "2", "的作者是？"},
};

const char* kLetters[] = {"A", "B", "C", "D"};

bool isHan(const std::string& ch) {
    if (ch.size() != 3) return false;
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(ch[i])); };
    uint32_t cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return cp >= 0x4E00 && cp <= 0x9FFF;
}

bool allHan(const std::string& s) {
    for (const auto& ch : Utf8::chars(s))
        if (!isHan(ch)) return false;
    return !s.empty();
}

// Cuts a poem's text into sentences of clauses; a sentence with anything but Han
// characters in a clause is dropped whole, so no question shows a stray symbol.
std::vector<std::vector<std::string>> sentences(const std::string& text) {
    static const std::set<std::string> kClauseEnd = {"，", "、", "：", ","};
    static const std::set<std::string> kSentenceEnd = {"。", "？", "！", "；", ".", "?", "!", ";"};
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> current;
    std::string clause;
    bool clean = true;
    auto endClause = [&] {
        if (!clause.empty()) {
            if (!allHan(clause)) clean = false;
            current.push_back(clause);
        }
        clause.clear();
    };
    auto endSentence = [&] {
        endClause();
        if (clean && !current.empty()) out.push_back(current);
        current.clear();
        clean = true;
    };
    for (const auto& ch : Utf8::chars(text)) {
        if (kClauseEnd.count(ch)) endClause();
        else if (kSentenceEnd.count(ch)) endSentence();
        else if (ch == " " || ch == "\n" || ch == "\t") continue;
        else clause += ch;
    }
    endSentence();
    return out;
}

std::string joinWith(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

struct Pools {
    std::map<size_t, std::vector<std::string>> clausesByLength;
    std::vector<std::string> chars;  // every character, with repeats: frequent ones come up more
    std::vector<std::string> authors;
    std::vector<std::string> titles;
};

Pools buildPools(const std::vector<PoetryImporter::Poem>& poems) {
    Pools pools;
    std::set<std::string> authors, titles;
    for (const auto& p : poems) {
        for (const auto& s : p.couplets)
            for (const auto& c : s) {
                pools.clausesByLength[Utf8::length(c)].push_back(c);
                for (const auto& ch : Utf8::chars(c)) pools.chars.push_back(ch);
            }
        if (!p.author.empty()) authors.insert(p.author);
        if (!p.title.empty() && Utf8::length(p.title) <= 20) titles.insert(p.title);
    }
    pools.authors.assign(authors.begin(), authors.end());
    pools.titles.assign(titles.begin(), titles.end());
    return pools;
}

// Three wrong options from `pool` that differ from `right` and pass `ok`; false when the
// pool cannot give them within a bounded number of draws.
template <class Ok>
bool pickWrong(const std::vector<std::string>& pool, const std::string& right, std::mt19937& rng, Ok ok,
               std::vector<std::string>& out) {
    out.clear();
    if (pool.size() < 4) return false;
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (int tries = 0; tries < 200 && out.size() < 3; ++tries) {
        const std::string& c = pool[pick(rng)];
        if (c == right || !ok(c) || std::find(out.begin(), out.end(), c) != out.end()) continue;
        out.push_back(c);
    }
    return out.size() == 3;
}

QuestionRecord choice(const std::string& poetype, const std::string& category, int difficulty,
                      const std::string& title, const std::string& right, const std::vector<std::string>& wrong,
                      std::mt19937& rng) {
    QuestionRecord q;
    q.poetype = poetype;
    q.category = category;
    q.difficulty = std::min(difficulty, 9);
    q.title = title;
    std::vector<std::string> options = {right, wrong[0], wrong[1], wrong[2]};
    std::shuffle(options.begin(), options.end(), rng);
    for (int i = 0; i < 4; ++i)
        if (options[static_cast<size_t>(i)] == right) q.answerYes = kLetters[i];
    q.a = options[0];
    q.b = options[1];
    q.c = options[2];
    q.d = options[3];
    return q;
}

bool makeFill(const std::string& line, const PoetryImporter::Poem& poem, const Pools& pools, int difficulty,
              const std::string& category, std::mt19937& rng, QuestionRecord& q) {
    std::vector<std::string> chars = Utf8::chars(line);
    const size_t blanks = 2;
    std::vector<size_t> positions(chars.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    std::shuffle(positions.begin(), positions.end(), rng);
    positions.resize(blanks);
    std::sort(positions.begin(), positions.end());
    std::vector<std::string> missing;
    for (size_t pos : positions) missing.push_back(chars[pos]);
    std::vector<std::string> candidates = missing;
    std::set<std::string> used(missing.begin(), missing.end());
    std::uniform_int_distribution<size_t> pick(0, pools.chars.size() - 1);
    for (int tries = 0; tries < 500 && candidates.size() < 12; ++tries) {
        const std::string& ch = pools.chars[pick(rng)];
        if (used.insert(ch).second) candidates.push_back(ch);
    }
    if (candidates.size() < 12) return false;
    std::shuffle(candidates.begin(), candidates.end(), rng);
    for (size_t pos : positions) chars[pos] = "*";
    q = QuestionRecord();
    q.poetype = "2";
    q.category = category;
    q.difficulty = std::min(difficulty, 9);
    q.title = joinWith(chars, ",");
    q.answerYes = joinWith(missing, ",");
    q.answer = joinWith(candidates, "");
    q.a = poem.author + "《" + poem.title + "》";
    return true;
}

}  // namespace

const std::vector<PoetryImporter::PictureTheme>& PoetryImporter::pictureThemes() {
    // The client ships one picture per theme under Images/ImgSubject/T/.
    static const std::vector<PictureTheme> kThemes = {
        {"月", "moon.png"},   {"雪", "snow.png"},   {"柳", "willow.png"}, {"梅", "plum.png"},
        {"雁", "geese.png"},  {"舟", "boat.png"},   {"菊", "chrysanthemum.png"}, {"酒", "wine.png"},
        {"雨", "rain.png"},   {"江", "river.png"},  {"山", "mountain.png"}, {"花", "flower.png"},
    };
    return kThemes;
}

std::vector<QuestionRecord> PoetryImporter::makeQuestions(const std::vector<Poem>& poems, int base,
                                                          const std::string& category,
                                                          const std::string& authorQuestion, uint32_t seed,
                                                          std::vector<std::string>* keys) {
    const std::string& lineCategory = category;
    std::vector<QuestionRecord> out;
    const Pools pools = buildPools(poems);
    if (pools.chars.size() < 24) return out;
    auto add = [&](QuestionRecord q, size_t index, const char* kind) {
        out.push_back(std::move(q));
        if (keys) keys->push_back(std::to_string(index) + ":" + kind);
    };
    for (size_t index = 0; index < poems.size(); ++index) {
        const Poem& poem = poems[index];
        std::mt19937 rng(seed ^ static_cast<uint32_t>(index * 2654435761u));
        std::vector<std::pair<std::string, std::string>> pairs;
        std::vector<std::string> five, seven;
        for (const auto& s : poem.couplets) {
            if (s.size() == 2) pairs.emplace_back(s[0], s[1]);
            for (const auto& c : s) {
                size_t n = Utf8::length(c);
                if (n == 5) five.push_back(c);
                if (n == 7) seven.push_back(c);
            }
        }
        auto any = [&](const auto& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
        QuestionRecord q;
        if (!five.empty() && makeFill(any(five), poem, pools, base, lineCategory, rng, q)) add(q, index, "fill5");
        if (!seven.empty() && makeFill(any(seven), poem, pools, base + 1, lineCategory, rng, q)) add(q, index, "fill7");
        if (pairs.empty()) continue;
        const auto pair = any(pairs);
        const std::string verse = pair.first + "，" + pair.second;
        std::vector<std::string> wrong;
        const auto& sameLength = pools.clausesByLength.at(Utf8::length(pair.second));
        if (pickWrong(sameLength, pair.second, rng, [](const std::string&) { return true; }, wrong))
            add(choice("1", lineCategory, base, "「" + pair.first + "」的下一句是？", pair.second, wrong, rng), index, "next");
        if (!poem.author.empty() &&
            pickWrong(pools.authors, poem.author, rng, [](const std::string&) { return true; }, wrong))
            add(choice("1", category, base + 1, "「" + verse + "」" + authorQuestion, poem.author, wrong, rng), index,
                "poet");
        if (!poem.title.empty() && Utf8::length(poem.title) <= 20 &&
            pickWrong(pools.titles, poem.title, rng, [](const std::string&) { return true; }, wrong))
            add(choice("1", category, base + 2, "「" + verse + "」出自哪一篇？", poem.title, wrong, rng), index, "title");
        for (const auto& theme : pictureThemes()) {
            const std::string key = theme.keyword;
            const std::string* line = pair.first.find(key) != std::string::npos    ? &pair.first
                                      : pair.second.find(key) != std::string::npos ? &pair.second
                                                                                   : nullptr;
            if (!line) continue;
            const auto& pool = pools.clausesByLength.at(Utf8::length(*line));
            if (pickWrong(pool, *line, rng, [&](const std::string& c) { return c.find(key) == std::string::npos; },
                          wrong)) {
                QuestionRecord pic = choice("3", lineCategory, base, "图中景象对应哪一句诗？", *line, wrong, rng);
                pic.imgName = theme.image;
                add(pic, index, "pic");
            }
            break;
        }
    }
    return out;
}

bool PoetryImporter::readCollection(const std::string& path, std::vector<Poem>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsArray()) {
        error = path + " is not a JSON array";
        return false;
    }
    for (const auto& item : doc.GetArray()) {
        if (!item.IsObject()) continue;
        Poem p;
        auto str = [&](const char* key) {
            auto it = item.FindMember(key);
            return it != item.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : std::string();
        };
        // Shijing pieces name their section instead of an author and hold "content".
        p.author = str("author");
        if (p.author.empty()) p.author = str("section");
        p.title = str("title");
        if (p.title.empty()) p.title = str("rhythmic");
        auto paragraphs = item.FindMember("paragraphs");
        if (paragraphs == item.MemberEnd()) paragraphs = item.FindMember("content");
        if (paragraphs == item.MemberEnd() || !paragraphs->value.IsArray()) continue;
        std::string body;
        for (const auto& line : paragraphs->value.GetArray())
            if (line.IsString()) body += std::string(body.empty() ? "" : "\n") + line.GetString();
        p.body = VerseText::forThisThread().toSimplified(body);
        p.couplets = sentences(p.body);
        if (!p.couplets.empty()) out.push_back(std::move(p));
    }
    return true;
}

bool PoetryImporter::hasSources(const std::string& poetryDir) {
    for (const Source& src : kSources) {
        const std::string folder = poetryDir + "/dist/" + src.folder;
        if (src.file) {
            if (std::ifstream(folder + "/" + src.file)) return true;
        } else if (DIR* dir = opendir(folder.c_str())) {
            bool found = false;
            while (dirent* e = readdir(dir))
                if (std::string(e->d_name).rfind(src.prefix, 0) == 0) found = true;
            closedir(dir);
            if (found) return true;
        }
    }
    return false;
}

bool PoetryImporter::importIfNeeded(Database& db, const std::string& poetryDir, int64_t nowMillis, Result& out) {
    const auto started = std::chrono::steady_clock::now();
    out = Result();
    bool foundAny = false;
    for (const Source& src : kSources) {
        const std::string folder = poetryDir + "/dist/" + src.folder;
        std::vector<std::string> files;
        if (src.file) {
            std::ifstream probe(folder + "/" + src.file);
            if (probe) files.push_back(folder + "/" + src.file);
        } else if (DIR* dir = opendir(folder.c_str())) {
            const std::string prefix = src.prefix;
            while (dirent* e = readdir(dir)) {
                std::string name = e->d_name;
                // Only the numbered corpus files: <prefix><digits>.json.
                if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 6) continue;
                std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 5);
                if (name.substr(name.size() - 5) != ".json" || middle.empty() ||
                    middle.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                files.push_back(folder + "/" + name);
            }
            closedir(dir);
            std::sort(files.begin(), files.end());
        }
        if (files.empty()) continue;
        foundAny = true;
        {
            Statement done(db, "SELECT 1 FROM question_imports WHERE source = ?");
            done.bind(1, std::string(src.name));
            if (done.step()) continue;
        }
        std::vector<Poem> poems;
        for (const auto& f : files)
            if (!readCollection(f, poems, out.error)) return false;
        std::vector<std::string> keys;
        uint32_t seed = 0x9E3779B9u;
        for (const char* c = src.name; *c; ++c) seed = seed * 31 + static_cast<unsigned char>(*c);
        std::vector<QuestionRecord> questions =
            makeQuestions(poems, src.base, src.category, src.authorQuestion, seed, &keys);
        Database::Tx tx(db);
        if (!tx.ok()) {
            out.error = "cannot begin import";
            return false;
        }
        for (const Poem& p : poems) {
            PoemRow row;
            row.collection = src.name;
            row.title = p.title;
            row.author = p.author;
            row.body = p.body;
            if (PoemStore::insert(db, row) == 0) {
                out.error = "poem insert failed";
                return false;
            }
        }
        for (size_t i = 0; i < questions.size(); ++i) {
            if (!QuestionBank::insert(db, questions[i], std::string(src.name) + ":" + keys[i])) {
                out.error = "insert failed";
                return false;
            }
            out.added += db.changes();
        }
        Statement rec(db, "INSERT INTO question_imports(source, questions, imported_at) VALUES(?, ?, ?)");
        rec.bind(1, std::string(src.name)).bind(2, static_cast<int64_t>(questions.size())).bind(3, nowMillis);
        if (!rec.run() || !tx.commit()) {
            out.error = "cannot record import";
            return false;
        }
    }
    out.millis = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (!foundAny) {
        out.error = "no poetry collection under " + poetryDir;
        return false;
    }
    return true;
}
