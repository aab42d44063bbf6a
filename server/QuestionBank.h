#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class Database;
class JsonObjectBuilder;

// One question of the bank, with the members of the client's question record.
struct QuestionRecord {
    int64_t id = 0;           // "poetryid"
    std::string poetype;      // "1" text choice, "2" fill the blanks, "3" picture choice
    std::string category;     // "1".."4"
    int difficulty = 1;       // the dan 1..9 it suits
    std::string title;        // type 2: the line's characters joined by ",", "*" for a blank
    std::string answerYes;    // letter, or type 2: the missing characters joined by ","
    std::string answer;       // type 2: the twelve candidate characters, unseparated
    std::string a, b, c, d;   // options; type 2: "A" is the hint
    std::string imgName;      // type 3: picture file under Images/ImgSubject/T/
    std::string collection;   // where it comes from: the importer's collection name
    int64_t poemId = 0;       // and the poem (table "poems"), 0 when none
};

// The imported question bank (table "questions" of the "questions" area). Practice and the
// match server draw from it by dan.
class QuestionBank {
public:
    static bool migrate(Database& db);

    /// Adds a question under a stable import key; an existing key is left as it is.
    /// Returns false only on a database failure.
    static bool insert(Database& db, const QuestionRecord& q, const std::string& importKey);
    static int64_t count(Database& db);
    static int64_t countForDifficulty(Database& db, int difficulty);
    static bool find(Database& db, int64_t id, QuestionRecord& out);

    /// Up to `count` distinct random questions of difficulty `dan` (the nearest lower
    /// difficulty that has questions when that one has none).
    static std::vector<QuestionRecord> randomForDan(Database& db, int dan, int count, std::mt19937& rng);

    /// The record as the client reads it ("poetype", "category", "answer_yes", "difficulty",
    /// "poetryid", "title", "A".."D", plus "answer" for type 2 and "img_name" for type 3).
    static JsonObjectBuilder toJson(const QuestionRecord& q);
};
