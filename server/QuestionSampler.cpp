/*
 * Prepares the question bank from the configuration and prints sample questions as JSON, one per
 * line. run opens and migrates the database, imports the poems if needed and hands over to sample,
 * which draws through MatchQuestionSource and formats each question with line. Every step in run
 * stops at its first failure and leaves the reason in `error`.
 */
#include "server/QuestionSampler.h"

#include <cstdlib>
#include <filesystem>

#include "server/Database.h"
#include "server/Json.h"
#include "server/PoetryImporter.h"
#include "server/ServerClock.h"
#include "server/ServerConfig.h"
#include "server/PoemStore.h"
#include "server/QuestionBank.h"
#include "util/Utf8.h"
#include "server/match/MatchQuestionSource.h"

bool QuestionSampler::run(const ServerConfig& config, std::ostream& out, std::string& error) {
    Database db;
    std::error_code ec;
    // A folder that already exists is no error, and the error_code form reports failure without
    // throwing.
    std::filesystem::create_directories(config.dataDir, ec);
    if (ec) {
        error = "cannot create data folder " + config.dataDir;
        return false;
    }
    if (!db.open(config.databaseUrl(), error)) return false;
    if (!QuestionBank::migrate(db) || !PoemStore::migrate(db)) {
        error = "database migration failed";
        return false;
    }
    PoetryImporter::Result imported;
    if (!PoetryImporter::importIfNeeded(db, config.poetryDir, ServerClock::wallMillis(), imported)) {
        error = "question import failed: " + imported.error;
        return false;
    }
    // Seeded afresh, so repeated runs show different questions; a caller wanting repeatable output
    // can call sample with its own generator.
    std::mt19937 rng(std::random_device{}());
    if (!sample(db, config.sampleQuestions, config.sampleDan, rng, out)) {
        error = "the question bank is empty";
        return false;
    }
    return true;
}

bool QuestionSampler::sample(Database& db, int count, int dan, std::mt19937& rng, std::ostream& out) {
    if (QuestionBank::count(db) == 0) return false;
    MatchQuestionSource source(&db);
    for (const MatchQuestion& q : source.pick(count, dan, rng)) out << line(db, q) << "\n";
    return true;
}

std::string QuestionSampler::line(Database& db, const MatchQuestion& q) {
    JsonArrayBuilder options;
    std::string answer = q.answerYes;  // fill the blanks: the missing characters
    if (q.poetype == "2") {
        for (const auto& ch : vd::utf8::chars(q.answer)) options.push(ch);
    } else {
        const char* letters[] = {"A", "B", "C", "D"};
        const std::string* texts[] = {&q.a, &q.b, &q.c, &q.d};
        for (int i = 0; i < 4; ++i) {
            options.push(*texts[i]);
            // Choice questions store a letter, which is replaced by the option's text. If no
            // letter matches, the stored value is printed as it is.
            if (q.answerYes == letters[i]) answer = *texts[i];
        }
    }
    JsonObjectBuilder o;
    o.set("poetype", q.poetype).set("difficulty", q.difficulty).set("question", q.title).set("options", options);
    o.set("answer", answer);
    if (q.poetype == "3") o.set("img_name", q.imgName);
    QuestionRecord record;
    PoemRow poem;
    // An id that is not a number parses to 0, which skips the lookup and labels the question
    // "built-in".
    const int64_t id = std::strtoll(q.poetryid.c_str(), nullptr, 10);
    const bool fromBank = id > 0 && QuestionBank::find(db, id, record);
    // Needs both a linked poem and its row; otherwise the question keeps the collection stored in
    // its own record and has no title or author.
    if (fromBank && record.poemId && PoemStore::find(db, record.poemId, poem))
        o.set("collection", poem.collection).set("poem", poem.title).set("author", poem.author);
    else
        o.set("collection", fromBank ? record.collection : "built-in");
    return std::move(o).toString();
}
