/*
 * Reads the poetry package's JSON files into memory, scores the poems, drops copies, ranks the
 * rest and writes poems and generated questions to the database. A few threads parse the files,
 * each filling its own tasks; after that one thread merges, scores and ranks. Scoring comes before
 * copies are dropped, as an anthology poem draws on its counted twin, and ranking comes after, as
 * fame is a percentile over the poems kept. The order of collections and files decides which copy
 * survives and which seed and key a question gets, so it must stay fixed.
 */
#include "server/PoetryImporter.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <atomic>
#include <future>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <rapidjson/document.h>

#include "server/Database.h"
#include "server/JsonFile.h"
#include "server/PoemStore.h"
#include "server/QuestionBank.h"
#include "server/QuestionMaker.h"
#include "server/QuestionRules.h"
#include "server/ServerLog.h"
#include "server/VerseText.h"
#include "util/Utf8.h"

namespace {

using Collection = PoetryImporter::Collection;
using FameSource = PoetryImporter::FameSource;

// Counted poems sit far below this, so the anthologies stay on top in any order of counts.
constexpr double kTopScore = 100;
// Two poems whose texts begin alike over this many characters are one poem.
constexpr size_t kSameOpening = 12;

// Poems written per chunk, the next chunk prepared meanwhile.
constexpr size_t kChunk = 2048;

// What a poem adds besides its row: its lines and its questions.
struct Prepared {
    std::vector<std::string> lines;
    std::vector<QuestionMaker::Made> questions;
};

// One file's work order and its result. A single worker claims a task and fills poems and error,
// so they need no lock; they are read after the workers are joined.
struct FileTask {
    const Collection* collection;
    size_t collectionIndex;
    std::string path;
    std::string rankPath;  // empty when none
    std::vector<PoetryImporter::Poem> poems;
    std::string error;
};

bool isFile(const std::string& path) { return std::ifstream(path).good(); }

// Lists a collection's files as pairs of path and number. The number later picks the rank file and
// is empty for a single-file collection. A missing file or folder gives an empty list, which
// importIfNeeded takes as an absent collection, not an error.
std::vector<std::pair<std::string, std::string>> filesOf(const std::string& poetryDir, const Collection& c) {
    const std::string folder = poetryDir + "/dist/" + c.folder;
    std::vector<std::pair<std::string, std::string>> out;  // path, number
    if (c.file) {
        if (isFile(folder + "/" + c.file)) out.emplace_back(folder + "/" + c.file, "");
        return out;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return out;
    const std::string prefix = c.prefix;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // Only the numbered corpus files: <prefix><digits>.json.
        if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 6 || name.substr(name.size() - 5) != ".json")
            continue;
        // For the prefix "poet.tang." the name "poet.tang.1000.json" has 19 characters, less 10
        // and 5, which leaves the 4 of "1000". The length test above makes sure that at least one
        // character remains, so the subtraction cannot wrap.
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 5);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        out.emplace_back(folder + "/" + name, number);
    }
    closedir(dir);
    // readdir gives no set order. Shorter numbers first, then by text, is numeric order when there
    // are no leading zeros: 2000 comes before 10000, where plain text order would reverse them.
    // Poem indexes, and with them seeds and import keys, follow this order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.second.size() != b.second.size() ? a.second.size() < b.second.size() : a.second < b.second;
    });
    return out;
}

std::string str(const rapidjson::Value& item, const char* key) {
    auto it = item.FindMember(key);
    return it != item.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : std::string();
}

// "（唐）孟浩然": the era in brackets before the name.
std::string eraOfAuthor(const std::string& author) {
    static const std::pair<const char*, const char*> kEras[] = {
        {"（唐）", "tang"}, {"（宋）", "song"}, {"（明）", "ming"}, {"（元）", "yuan"}, {"（清）", "qing"}};
    for (const auto& [mark, era] : kEras)
        if (author.rfind(mark, 0) == 0) return era;
    return "";
}

// Appends one poem, or nothing when the item is no object, has no array of lines, is play text
// among the qu, or holds no text besides notes and punctuation. index is the item's place in its
// file and matters only together with ranks.
void readItem(const rapidjson::Value& item, const Collection& c, const std::vector<PoemFame::Entry>* ranks,
              size_t index, std::vector<PoetryImporter::Poem>& out) {
    if (!item.IsObject()) return;
    const VerseText& text = VerseText::forThisThread();
    const std::string rawAuthor = str(item, "author");
    std::string rawTitle = str(item, "title");
    if (rawTitle.empty()) rawTitle = str(item, "rhythmic");
    if (rawTitle.empty()) rawTitle = str(item, "chapter");
    auto paragraphs = item.FindMember("paragraphs");
    if (paragraphs == item.MemberEnd()) paragraphs = item.FindMember("content");
    if (paragraphs == item.MemberEnd() || !paragraphs->value.IsArray()) return;
    std::string body;
    for (const auto& line : paragraphs->value.GetArray())
        if (line.IsString()) body += std::string(body.empty() ? "" : "\n") + line.GetString();

    PoetryImporter::Poem p;
    p.collection = c.name;
    p.genre = c.genre;
    p.category = c.category;
    // A collection's fixed era overrides the author's mark. Where it is empty, as for qianjiashi,
    // "（宋）" before the name gives "song", and an author without a known mark falls to "tang"
    // below.
    p.era = *c.era ? c.era : eraOfAuthor(rawAuthor);
    if (p.era.empty()) p.era = "tang";
    p.title = text.toSimplified(VerseText::withoutNotes(rawTitle));
    if (p.genre == "qu" && QuestionRules::isPlayText(p.title)) return;
    // The Shijing names its section where others name the author.
    p.author = text.toSimplified(VerseText::withoutNotes(rawAuthor.empty() ? str(item, "section") : rawAuthor));
    p.body = text.toSimplified(VerseText::withoutNotes(body));
    if (VerseText::stripPunctuation(p.body).empty()) return;
    // Position alone is not enough: author and title must agree too, compared as read from the
    // file, before notes are removed and characters converted. A poem that fails the test stays in
    // the corpus but is not marked ranked, so it takes no part in the medians.
    if (ranks && index < ranks->size() && (*ranks)[index].author == rawAuthor && (*ranks)[index].title == rawTitle) {
        p.score = (*ranks)[index].score;
        p.ranked = true;
    }
    out.push_back(std::move(p));
}

// Runs the tasks on up to four threads, the calling one included, and returns when all are done.
// fetch_add hands each index out once, and tasks are filled in place, so the vector must not grow
// meanwhile. hardware_concurrency may return 0, hence the lower bound of one.
void runTasks(std::vector<FileTask>& tasks) {
    std::atomic<size_t> nextTask{0};
    auto work = [&] {
        for (size_t i; (i = nextTask.fetch_add(1)) < tasks.size();) {
            FileTask& t = tasks[i];
            std::vector<PoemFame::Entry> ranks;
            const bool haveRanks = !t.rankPath.empty() && PoemFame::readRanks(t.rankPath, ranks, t.error);
            t.error.clear();  // a missing rank file only leaves the poems uncounted
            PoetryImporter::readCollection(t.path, *t.collection, t.poems, t.error, haveRanks ? &ranks : nullptr);
        }
    };
    const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < cores; ++i) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();
}

const Collection* collectionOf(const PoetryImporter::Poem& p) {
    for (const auto& c : PoetryImporter::collections())
        if (p.collection == c.name) return &c;
    return nullptr;
}

// Sorts the caller's vector in place. It must hold at least one value, as n / 2 - 1 would wrap at
// zero; scoreCorpus creates a list only when it has a score to push. {4, 1, 3, 2} gives (2 + 3) /
// 2 = 2.5.
double median(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The scores the collections give. The anthologies' poems take their counted twin's score
// on top, so this runs before the twins are dropped as copies.
void scoreCorpus(std::vector<PoetryImporter::Poem*>& corpus) {
    std::unordered_map<std::string, int> titles;  // genre|title of the counted poems: a ci's is its tune
    for (auto* p : corpus)
        if (p->ranked) ++titles[p->genre + "|" + p->title];
    std::unordered_map<std::string, std::vector<double>> byPoet;
    for (auto* p : corpus) {
        if (!p->ranked) continue;
        p->score = PoemFame::sharedTitle(p->score, titles[p->genre + "|" + p->title]);
        byPoet[p->era + "|" + p->author].push_back(p->score);
    }
    // The medians are taken over the title-adjusted scores and fixed before withPoet changes any
    // of them, so the result does not depend on the order of a poet's poems.
    std::unordered_map<std::string, double> poetMedian;
    for (auto& [poet, scores] : byPoet) poetMedian[poet] = median(scores);
    std::unordered_map<std::string, double> counted;  // author|title, for the anthologies
    std::vector<double> scores;
    for (auto* p : corpus)
        if (p->ranked) {
            p->score = PoemFame::withPoet(p->score, poetMedian[p->era + "|" + p->author]);
            scores.push_back(p->score);
            counted.emplace(p->author + "|" + p->title, p->score);
        }
    std::unordered_map<const Collection*, double> placed;
    for (const auto& c : PoetryImporter::collections())
        if (c.fame == FameSource::Placed) placed[&c] = PoemFame::scoreAtPercentile(scores, c.placedAt);
    for (auto* p : corpus) {
        const Collection* c = collectionOf(*p);
        if (!c || c->fame == FameSource::Counted) continue;
        if (c->fame == FameSource::Top) {
            auto it = counted.find(p->author + "|" + p->title);
            // A twin scored 7.5 puts the anthology poem at 107.5; without a twin it sits at
            // exactly 100.
            p->score = kTopScore + (it == counted.end() ? 0 : it->second);
        } else {
            p->score = placed[c];
        }
    }
}

// Fame: each poem's percentile by score across the corpus.
void rankFame(std::vector<PoetryImporter::Poem*>& corpus) {
    std::vector<double> all;
    all.reserve(corpus.size());
    for (auto* p : corpus) all.push_back(p->score);
    const std::vector<double> fame = PoemFame::percentiles(all);
    for (size_t i = 0; i < corpus.size(); ++i) corpus[i]->fame = fame[i];
}

// Derives a repeatable seed, so the same poem at the same index gets the same one on a later run.
// Unsigned arithmetic wraps here without harm. Index 0 leaves the name's hash as it is, and index
// 1 XORs in the multiplier itself.
uint32_t seedOf(const std::string& name, size_t index) {
    uint32_t seed = 0x9E3779B9u;
    for (char c : name) seed = seed * 31 + static_cast<unsigned char>(c);
    return seed ^ static_cast<uint32_t>(index * 2654435761u);
}

int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// Each entry sets either file or prefix and leaves the other null. name is also the key in
// question_imports and part of seeds and import keys, so a renamed entry counts as not yet
// imported. An empty era makes readItem look at the author.
const std::vector<PoetryImporter::Collection>& PoetryImporter::collections() {
    // The best-known first: a poem that two collections hold is kept from the first.
    static const std::vector<Collection> kCollections = {
        {"tang300", "mengxue", "tangshisanbaishou.json", nullptr, nullptr, "tang", "shi", "1", FameSource::Top, 0},
        {"qianjiashi", "mengxue", "qianjiashi.json", nullptr, nullptr, "", "shi", "1", FameSource::Top, 0},
        {"shijing", "shijing", "shijing.json", nullptr, nullptr, "pre-qin", "shijing", "4", FameSource::Placed, 0.95},
        {"chuci", "chuci", "chuci.json", nullptr, nullptr, "chu", "chuci", "4", FameSource::Placed, 0.90},
        {"tangshi", "quantangshi", nullptr, "poet.tang.", "poet/poet.tang.rank.", "tang", "shi", "1",
         FameSource::Counted, 0},
        {"songshi", "quantangshi", nullptr, "poet.song.", "poet/poet.song.rank.", "song", "shi", "1",
         FameSource::Counted, 0},
        {"ci", "songci", nullptr, "ci.song.", "ci/ci.song.rank.", "song", "ci", "2", FameSource::Counted, 0},
        {"yuanqu", "yuanqu", "yuanqu.json", nullptr, nullptr, "yuan", "qu", "3", FameSource::Placed, 0.70},
    };
    return kCollections;
}

const std::vector<PoetryImporter::PictureTheme>& PoetryImporter::pictureThemes() {
    // The client ships one picture per theme under Images/ImgSubject/T/.
    static const std::vector<PictureTheme> kThemes = {
        {"月", "moon.png"},   {"雪", "snow.png"},   {"柳", "willow.png"}, {"梅", "plum.png"},
        {"雁", "geese.png"},  {"舟", "boat.png"},   {"菊", "chrysanthemum.png"}, {"酒", "wine.png"},
        {"雨", "rain.png"},   {"江", "river.png"},  {"山", "mountain.png"}, {"花", "flower.png"},
    };
    return kThemes;
}

bool PoetryImporter::readCollection(const std::string& path, const Collection& collection, std::vector<Poem>& out,
                                    std::string& error, const std::vector<PoemFame::Entry>* ranks) {
    rapidjson::Document doc;
    if (!JsonFile::read(path, doc, error)) return false;
    if (!(doc.IsArray() || doc.IsObject())) {
        error = path + " is not a JSON array";
        return false;
    }
    if (doc.IsArray()) {
        size_t index = 0;
        // index advances for items that readItem skips as well; otherwise one dropped poem would
        // shift the later ones off their rank entries.
        for (const auto& item : doc.GetArray()) readItem(item, collection, ranks, index++, out);
        return true;
    }
    // An anthology: {"content": [{"type": ..., "content": [poem, ...]}, ...]}.
    auto sections = doc.FindMember("content");
    if (sections == doc.MemberEnd() || !sections->value.IsArray()) {
        error = path + " holds no poems";
        return false;
    }
    for (const auto& section : sections->value.GetArray()) {
        if (!section.IsObject()) continue;
        auto poems = section.FindMember("content");
        if (poems == section.MemberEnd() || !poems->value.IsArray()) continue;
        for (const auto& item : poems->value.GetArray()) readItem(item, collection, nullptr, 0, out);
    }
    return true;
}

bool PoetryImporter::hasSources(const std::string& poetryDir) {
    for (const Collection& c : collections())
        if (!filesOf(poetryDir, c).empty()) return true;
    return false;
}

// Goes through phases: find files and past imports, read, score, drop copies, rank, write what is
// new. When each collection present is already recorded it returns true with zero counts, before
// any poem file is parsed.
bool PoetryImporter::importIfNeeded(Database& db, const std::string& poetryDir, int64_t nowMillis, Result& out) {
    const auto started = std::chrono::steady_clock::now();
    out = Result();
    const auto& all = collections();
    std::vector<FileTask> tasks;
    std::vector<bool> present(all.size(), false), recorded(all.size(), false);
    for (size_t i = 0; i < all.size(); ++i) {
        const Collection& c = all[i];
        for (const auto& [path, number] : filesOf(poetryDir, c)) {
            std::string rank;
            if (c.rankPrefix && !number.empty()) rank = poetryDir + "/dist/rank/" + c.rankPrefix + number + ".json";
            tasks.push_back({&c, i, path, rank, {}, {}});
            present[i] = true;
        }
        Statement done(db, "SELECT 1 FROM question_imports WHERE source = ?");
        done.bind(1, std::string(c.name));
        recorded[i] = done.step();
    }
    if (tasks.empty()) {
        out.error = "no poetry collection under " + poetryDir;
        return false;
    }
    bool pending = false;
    for (size_t i = 0; i < all.size(); ++i) pending = pending || (present[i] && !recorded[i]);
    if (!pending) return true;

    // Fame is ranked across everything present, so all of it is read even when only one
    // collection is new.
    ServerLog::info("poetry import: reading " + std::to_string(tasks.size()) + " files from " + poetryDir);
    runTasks(tasks);
    std::vector<std::vector<Poem>> byCollection(all.size());
    // Tasks were queued by collection and then by file number, so joining them in that order gives
    // the same poem order however the threads were scheduled. The first failed file ends the
    // import before anything is written.
    for (auto& t : tasks) {
        if (!t.error.empty()) {
            out.error = t.error;
            return false;
        }
        auto& dest = byCollection[t.collectionIndex];
        dest.insert(dest.end(), std::make_move_iterator(t.poems.begin()), std::make_move_iterator(t.poems.end()));
        std::vector<Poem>().swap(t.poems);
    }
    // These pointers hold only until the loop below swaps in the kept poems, which destroys the
    // vectors they point into. corpus is therefore filled after each swap.
    std::vector<Poem*> everything;
    for (auto& poems : byCollection)
        for (auto& p : poems) everything.push_back(&p);
    scoreCorpus(everything);
    // Shared by all collections, so the first holder of an opening wins across them. Punctuation
    // is ignored, and a poem of fewer than 12 characters is compared whole. With five-character
    // lines the opening covers two lines and two characters of the third.
    std::unordered_set<std::string> openings;
    std::vector<Poem*> corpus;
    for (auto& poems : byCollection) {
        std::vector<Poem> kept;
        for (auto& p : poems) {
            const std::string plain = VerseText::stripPunctuation(p.body);
            std::string opening;
            const std::vector<std::string> chars = vd::utf8::chars(plain);
            for (size_t k = 0; k < chars.size() && k < kSameOpening; ++k) opening += chars[k];
            if (openings.insert(opening).second) kept.push_back(std::move(p));
        }
        poems.swap(kept);
        for (auto& p : poems) corpus.push_back(&p);
    }
    rankFame(corpus);
    const QuestionMaker maker(std::vector<const Poem*>(corpus.begin(), corpus.end()));
    ServerLog::info("poetry import: " + std::to_string(corpus.size()) + " poems read and ranked in " +
                    std::to_string(elapsedMs(started)) + " ms");

    // A page cache that holds the question indexes spares re-reading them on each insert.
    db.exec("PRAGMA cache_size = -49152");
    // A negative cache_size counts KiB, so the line above asks for 48 MiB. The destructor sets the
    // smaller size on every way out; declared before tx, it runs after tx is destroyed.
    struct CacheBack {
        Database& db;
        ~CacheBack() { db.exec("PRAGMA cache_size = -2000"); }
    } cacheBack{db};
    // One transaction: the line index is built once, over everything, at the end.
    Database::Tx tx(db);
    if (!tx.ok() || !PoemStore::suspendLineIndex(db)) {
        out.error = "cannot begin import";
        return false;
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (!present[i] || recorded[i]) continue;
        const auto collectionStarted = std::chrono::steady_clock::now();
        const std::string name = all[i].name;
        int64_t added = 0, rejected = 0;
        const auto& poems = byCollection[i];
        // A second thread cuts lines and makes questions for the next chunk while this one
        // writes the last.
        auto prepare = [&maker, &poems, &name](size_t from, size_t to) {
            std::vector<Prepared> out(to - from);
            for (size_t k = from; k < to; ++k) {
                out[k - from].lines = PoemStore::linesAndClauses(poems[k].body);
                out[k - from].questions = maker.questionsFor(poems[k], seedOf(name, k));
            }
            return out;
        };
        const size_t n = poems.size();
        // The lambda holds maker, poems and name by reference. next is declared after them, and
        // the destructor of a future from std::async waits for its thread, so an early return
        // cannot leave that thread with dangling references.
        std::future<std::vector<Prepared>> next = std::async(std::launch::async, prepare, 0, std::min(kChunk, n));
        // With n = 5000 the chunks are 0 to 2048, 2048 to 4096 and 4096 to 5000. Each following
        // chunk is launched before the current one is written, so the two overlap. With n = 0 the
        // body never runs, yet the collection is still recorded below.
        for (size_t from = 0; from < n; from += kChunk) {
            std::vector<Prepared> ready = next.get();
            const size_t to = std::min(from + kChunk, n);
            if (to < n) next = std::async(std::launch::async, prepare, to, std::min(to + kChunk, n));
            for (size_t index = from; index < to; ++index) {
                const Poem& p = poems[index];
                Prepared& prepared = ready[index - from];
                PoemRow row;
                row.collection = p.collection;
                row.title = p.title;
                row.author = p.author;
                row.fame = p.fame;
                row.era = p.era;
                row.genre = p.genre;
                row.body = p.body;
                row.id = PoemStore::insert(db, row, prepared.lines);
                if (row.id == 0) {
                    out.error = "poem insert failed";
                    return false;
                }
                for (auto& made : prepared.questions) {
                    // Questions are made before their poem has a row, so the link can be set only
                    // now that the insert has returned an id.
                    made.question.poemId = row.id;
                    if (!QuestionRules::playable(made.question)) {
                        ++rejected;
                        continue;
                    }
                    // The index is the poem's place after copies were dropped, as in "ci:17:"
                    // followed by the kind. QuestionBank::insert ignores a key already stored, so
                    // two questions of one poem need different kinds; an ignored one changes no
                    // row and is not added to the count.
                    const std::string key = name + ":" + std::to_string(index) + ":" + made.kind;
                    if (!QuestionBank::insert(db, made.question, key)) {
                        out.error = "question insert failed";
                        return false;
                    }
                    added += db.changes();
                }
            }
        }
        // Belongs to the same transaction as the collection's poems and questions, so a collection
        // is not recorded as imported without its rows.
        Statement rec(db, "INSERT INTO question_imports(source, questions, imported_at) VALUES(?, ?, ?)");
        rec.bind(1, name).bind(2, added).bind(3, nowMillis);
        if (!rec.run()) {
            out.error = "cannot record import";
            return false;
        }
        out.added += added;
        out.rejected += rejected;
        out.poems += static_cast<int64_t>(poems.size());
        ServerLog::info("poetry import: " + name + " " + std::to_string(poems.size()) + " poems, " +
                        std::to_string(added) + " questions, " + std::to_string(rejected) + " rejected, " +
                        std::to_string(elapsedMs(collectionStarted)) + " ms");
    }
    const auto indexStarted = std::chrono::steady_clock::now();
    // The index suspended above is rebuilt before the commit, so that one commit covers poems,
    // questions, index and import records together.
    if (!PoemStore::restoreLineIndex(db) || !tx.commit()) {
        out.error = "cannot record import";
        return false;
    }
    ServerLog::info("poetry import: line index built and stored in " + std::to_string(elapsedMs(indexStarted)) +
                    " ms");
    out.millis = elapsedMs(started);
    return true;
}
