/*
 * Turns poems into multiple-choice, fill-the-blanks and picture questions whose wrong answers come
 * from poems of the same era and genre. The constructor walks the corpus twice: first to count
 * titles and well-known poems, then to fill capped random samples per era and genre. After that
 * questionsFor only reads this state, picks lines with a generator seeded by its caller, and lets
 * makeFill and choice shape the records. A kind whose material or wrong options run short is left
 * out, so a poem may give no question at all.
 */
#include "server/QuestionMaker.h"

#include <algorithm>
#include <set>

#include "server/ImportedPoem.h"
#include "server/PoemFame.h"
#include "server/PoetryImporter.h"
#include "server/QuestionRules.h"
#include "util/Utf8.h"

namespace {

const char* kLetters[] = {"A", "B", "C", "D"};
// Enough samples per pool for varied wrong options, few enough to keep the import small.
constexpr size_t kLineSamples = 3000;
constexpr size_t kThemeSamples = 600;
constexpr size_t kCharSamples = 20000;
constexpr size_t kMaxLabel = 14;

std::string poolKey(const ImportedPoem& p) { return p.era + "|" + p.genre; }

// Reservoir sampling: the first `cap` items are all kept, and later ones overwrite a random slot
// with chance cap / (seen + 1). With cap 3000 and seen 5999 that is one in two. Memory stays
// bounded however large the corpus is.
template <class T>
void sample(std::vector<T>& v, size_t cap, uint64_t seen, const T& item, std::mt19937& rng) {
    if (v.size() < cap) {
        v.push_back(item);
        return;
    }
    const uint64_t j = std::uniform_int_distribution<uint64_t>(0, seen)(rng);
    if (j < cap) v[j] = item;
}

std::string joinWith(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

// Three wrong options from `pool` that differ from `right` and pass `ok`; false when the
// pool cannot give them within a bounded number of draws.
template <class Ok>
bool pickWrong(const std::vector<std::string>& pool, const std::string& right, std::mt19937& rng, Ok ok,
               std::vector<std::string>& out) {
    out.clear();
    // The pool may hold `right` itself, so fewer than four entries cannot be relied on for three
    // others. The check also keeps size() - 1 below from wrapping on an empty pool.
    if (pool.size() < 4) return false;
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    // Pools may repeat entries or hold few that pass `ok`, so the draws are capped; without the
    // cap this loop might never end.
    for (int tries = 0; tries < 100 && out.size() < 3; ++tries) {
        const std::string& c = pool[pick(rng)];
        if (c == right || !ok(c) || std::find(out.begin(), out.end(), c) != out.end()) continue;
        out.push_back(c);
    }
    return out.size() == 3;
}

const std::vector<std::string>* lookup(const std::map<size_t, std::vector<std::string>>& m, size_t key) {
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
}

QuestionRecord choice(const ImportedPoem& poem, const std::string& poetype, const std::string& title,
                      const std::string& right, const std::vector<std::string>& wrong, std::mt19937& rng) {
    QuestionRecord q;
    q.poetype = poetype;
    q.category = poem.category;
    q.difficulty = PoemFame::difficulty(poem.fame);
    q.collection = poem.collection;
    q.title = title;
    // `wrong` must hold three entries, which a true result from pickWrong guarantees.
    std::vector<std::string> options = {right, wrong[0], wrong[1], wrong[2]};
    std::shuffle(options.begin(), options.end(), rng);
    // The letter is found again by text after the shuffle. This works because pickWrong never
    // returns an option equal to `right`; with a duplicate the last match would win.
    for (int i = 0; i < 4; ++i)
        if (options[static_cast<size_t>(i)] == right) q.answerYes = kLetters[i];
    q.a = options[0];
    q.b = options[1];
    q.c = options[2];
    q.d = options[3];
    return q;
}

bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

}  // namespace

QuestionMaker::QuestionMaker(const std::vector<const ImportedPoem*>& corpus) {
    // A fixed seed makes the samples depend only on the corpus and its order, so a rebuild over
    // the same poems draws the same pools.
    std::mt19937 rng(0x51ED270Bu);
    const auto& themes = PoetryImporter::pictureThemes();
    for (const ImportedPoem* p : corpus) {
        ++m_titleCount[p->title];
        ++m_titleAuthorCount[p->title + "|" + p->author];
        if (p->fame >= kKnownFame && !p->author.empty()) ++m_knownPoems[p->era + "|" + p->author];
    }
    // Needs the finished counts of the loop above, since recognisablePoet reads m_knownPoems. The
    // key is cut at its first bar, so an era must not contain one.
    for (const auto& [key, n] : m_knownPoems) {
        const size_t bar = key.find('|');
        if (recognisablePoet(key.substr(0, bar), key.substr(bar + 1)))
            m_poets[key.substr(0, bar)].push_back(key.substr(bar + 1));
    }
    // m_knownPoems is unordered, so the names arrive in no fixed order. Sorting them keeps the
    // options for a given seed repeatable.
    for (auto& [era, poets] : m_poets) std::sort(poets.begin(), poets.end());
    for (const ImportedPoem* p : corpus) {
        if (QuestionRules::isProse(p->body)) continue;
        Pool& pool = m_pools[poolKey(*p)];
        for (const auto& sentence : QuestionRules::verseSentences(p->body))
            for (const auto& line : sentence) {
                if (!QuestionRules::isWholeVerseLine(line)) continue;
                const size_t n = vd::utf8::length(line);
                ++pool.seenLines;
                sample(pool.linesByLength[n], kLineSamples, pool.seenLines, line, rng);
                // A line is filed under each theme whose keyword it holds. The key uses the
                // theme's index, so questionsFor must see the themes in the same order.
                for (size_t t = 0; t < themes.size(); ++t)
                    if (contains(line, themes[t].keyword))
                        sample(pool.themeLines[{t, n}], kThemeSamples, pool.seenLines, line, rng);
                for (const auto& ch : vd::utf8::chars(line)) sample(pool.chars, kCharSamples, ++pool.seenChars, ch, rng);
            }
        const std::string label = pieceLabel(*p);
        // Bare titles and author-with-title labels are kept apart, so that the options of one
        // question share a form and the odd one out does not give the answer away.
        if (!label.empty()) (label == p->title ? pool.plainLabels : pool.authorLabels).push_back(label);
    }
    for (auto& [key, pool] : m_pools) {
        // Sorting and removing repeats gives each label one chance of being drawn and makes the
        // list independent of corpus order.
        for (auto* labels : {&pool.plainLabels, &pool.authorLabels}) {
            std::sort(labels->begin(), labels->end());
            labels->erase(std::unique(labels->begin(), labels->end()), labels->end());
        }
    }
}

bool QuestionMaker::recognisablePoet(const std::string& era, const std::string& author) const {
    // No name to recognise: the anonymous, and names the package cut to one character.
    if (author == "无名氏" || author == "佚名" || vd::utf8::length(author) < 2) return false;
    // find rather than operator[] keeps this const and adds no empty entry for unknown poets.
    // Three poems of fame 0.9 or more under the same era and name are enough.
    auto it = m_knownPoems.find(era + "|" + author);
    return it != m_knownPoems.end() && it->second >= kKnownPoems;
}

std::string QuestionMaker::pieceLabel(const ImportedPoem& poem) const {
    if (poem.title.empty() || !QuestionRules::isHanText(poem.title)) return "";
    auto titles = m_titleCount.find(poem.title);
    // A unique title that is too long gives no label; it does not fall through to the longer form
    // with the author.
    if (titles != m_titleCount.end() && titles->second == 1)
        return vd::utf8::length(poem.title) <= kMaxLabel ? poem.title : "";
    auto pair = m_titleAuthorCount.find(poem.title + "|" + poem.author);
    if (pair == m_titleAuthorCount.end() || pair->second != 1 || !QuestionRules::isHanText(poem.author)) return "";
    // The two brackets count towards the limit of 14: a two-character author leaves room for a
    // title of ten characters, while eleven makes 15 and yields "".
    std::string label = poem.author + "《" + poem.title + "》";
    return vd::utf8::length(label) <= kMaxLabel ? label : "";
}

bool QuestionMaker::makeFill(const ImportedPoem& poem, const std::string& line, const Pool& pool, std::mt19937& rng,
                             QuestionRecord& q) const {
    std::vector<std::string> chars = vd::utf8::chars(line);
    if (chars.size() != 5 && chars.size() != 7) return false;
    std::vector<size_t> positions(chars.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    std::shuffle(positions.begin(), positions.end(), rng);
    positions.resize(2);
    // Back in reading order, so the answer lists the missing characters as the blanks appear from
    // left to right.
    std::sort(positions.begin(), positions.end());
    std::vector<std::string> missing;
    for (size_t pos : positions) missing.push_back(chars[pos]);
    // If both blanks hold the same character it goes in twice, while `used` holds it once and bars
    // further copies. The answer can then still be laid with separate candidates.
    std::vector<std::string> candidates = missing;
    std::set<std::string> used(missing.begin(), missing.end());
    if (pool.chars.empty()) return false;
    std::uniform_int_distribution<size_t> pick(0, pool.chars.size() - 1);
    // Ten more distinct characters are wanted, but a small pool may not have them; after 500 draws
    // the question is given up instead.
    for (int tries = 0; tries < 500 && candidates.size() < 12; ++tries) {
        const std::string& ch = pool.chars[pick(rng)];
        if (used.insert(ch).second) candidates.push_back(ch);
    }
    if (candidates.size() < 12 || !QuestionRules::blanksOnceInCandidates(missing, candidates)) return false;
    std::shuffle(candidates.begin(), candidates.end(), rng);
    // Only now, since `missing` was read from these slots. Blanks at 1 and 3 of a five-character
    // line give a title of the form "x,*,x,*,x".
    for (size_t pos : positions) chars[pos] = "*";
    q = QuestionRecord();
    q.poetype = "2";
    q.category = poem.category;
    q.difficulty = PoemFame::difficulty(poem.fame);
    q.collection = poem.collection;
    q.title = joinWith(chars, ",");
    q.answerYes = joinWith(missing, ",");
    q.answer = joinWith(candidates, "");
    q.a = poem.author + "《" + poem.title + "》";
    return true;
}

std::vector<QuestionMaker::Made> QuestionMaker::questionsFor(const ImportedPoem& poem, uint32_t seed) const {
    std::vector<Made> out;
    if (QuestionRules::isProse(poem.body)) return out;
    auto poolIt = m_pools.find(poolKey(poem));
    if (poolIt == m_pools.end()) return out;
    const Pool& pool = poolIt->second;
    // All choices below share this one generator, so adding, removing or reordering a draw changes
    // every later choice for the same seed.
    std::mt19937 rng(seed);

    // Whole lines only; couplets are the sentences of two whole lines.
    std::vector<std::string> fills;
    std::vector<std::pair<std::string, std::string>> couplets;
    std::set<std::string> own;
    for (const auto& sentence : QuestionRules::verseSentences(poem.body)) {
        for (const auto& line : sentence) {
            // Every clause is noted, even one too short or long to be asked about, so notOwn can
            // reject it as a wrong option.
            own.insert(line);
            const size_t n = vd::utf8::length(line);
            if ((n == 5 || n == 7) && QuestionRules::isWholeVerseLine(line)) fills.push_back(line);
        }
        if (sentence.size() == 2 && QuestionRules::isWholeVerseLine(sentence[0]) &&
            QuestionRules::isWholeVerseLine(sentence[1]))
            couplets.emplace_back(sentence[0], sentence[1]);
    }
    // `v` must not be empty, as size() - 1 would wrap; the callers check first.
    auto any = [&](const auto& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
    auto notOwn = [&](const std::string& c) { return own.count(c) == 0; };
    auto add = [&](QuestionRecord q, const char* kind) {
        // Only options that are verse lines must match in length. Poets' names and titles may
        // differ, so those kinds skip the test.
        const bool lines = q.poetype == "3" || std::string(kind) == "next";
        if (lines && !QuestionRules::sameForm({q.a, q.b, q.c, q.d})) return;
        out.push_back({std::move(q), kind});
    };
    std::vector<std::string> wrong;

    QuestionRecord fill;
    if (!fills.empty() && makeFill(poem, any(fills), pool, rng, fill)) add(fill, "fill");
    // The remaining kinds all quote a couplet. At most the fill question exists here, so leaving
    // before the trim at the end still respects the limit of one.
    if (couplets.empty()) return out;

    const auto couplet = any(couplets);
    const std::string verse = couplet.first + "，" + couplet.second;
    // Wrong lines come from the bucket with the right line's length, which is what lets the result
    // pass sameForm in `add`.
    if (const auto* same = lookup(pool.linesByLength, vd::utf8::length(couplet.second));
        same && pickWrong(*same, couplet.second, rng, notOwn, wrong))
        add(choice(poem, "1", "「" + couplet.first + "」的下一句是？", couplet.second, wrong, rng), "next");

    if (recognisablePoet(poem.era, poem.author)) {
        auto poets = m_poets.find(poem.era);
        // For this genre the author field is offered as the part of the collection, so the wording
        // changes while the options still come from m_poets.
        const std::string ask = poem.genre == "shijing" ? "出自《诗经》哪一部分？" : "的作者是？";
        if (poets != m_poets.end() &&
            pickWrong(poets->second, poem.author, rng, [](const std::string&) { return true; }, wrong))
            add(choice(poem, "1", "「" + verse + "」" + ask, poem.author, wrong, rng), "poet");
    }

    const std::string label = pieceLabel(poem);
    if (!label.empty()) {
        const auto& labels = label == poem.title ? pool.plainLabels : pool.authorLabels;
        if (pickWrong(labels, label, rng, [](const std::string&) { return true; }, wrong))
            add(choice(poem, "1", "「" + verse + "」出自哪一篇？", label, wrong, rng), "title");
    }

    // The picture shows a theme that every option holds, so only the verse tells them apart.
    const auto& themes = PoetryImporter::pictureThemes();
    std::vector<std::pair<std::string, std::string>> order = couplets;
    // Couplets are tried in random order but themes in list order, so when a couplet fits several
    // themes the earliest one that yields enough wrong options wins.
    std::shuffle(order.begin(), order.end(), rng);
    bool pictured = false;
    for (const auto& [one, two] : order) {
        for (size_t t = 0; t < themes.size() && !pictured; ++t) {
            const char* word = themes[t].keyword;
            const bool first = contains(one, word), second = contains(two, word);
            // Equal also covers the case where neither half holds the word and the picture would
            // fit nothing. What remains has it in exactly one half, which becomes the answer.
            if (first == second) continue;  // the cue must not hold the picture word too
            const std::string& right = first ? one : two;
            const std::string& cue = first ? two : one;
            auto it = pool.themeLines.find({t, vd::utf8::length(right)});
            if (it == pool.themeLines.end() || !pickWrong(it->second, right, rng, notOwn, wrong)) continue;
            QuestionRecord pic = choice(poem, "3", "图中景象是「" + cue + (first ? "」的上一句？" : "」的下一句？"),
                                        right, wrong, rng);
            pic.imgName = themes[t].image;
            add(pic, "pic");
            pictured = true;
        }
        if (pictured) break;
    }
    // Hard poems keep one question picked at random from those made, so no kind is favoured. It is
    // copied out first because assign replaces the elements it came from.
    if (out.size() > 1 && PoemFame::difficulty(poem.fame) > kFullDifficulty) {
        Made one = out[std::uniform_int_distribution<size_t>(0, out.size() - 1)(rng)];
        out.assign(1, std::move(one));
    }
    return out;
}
