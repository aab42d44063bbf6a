/*
 * Converts a question between the server's JSON object, a record of optionals and a flat map keyed
 * by the same strings. Absence survives the trip between record and map: an empty optional writes
 * no key, and a missing key reads back as an empty optional. The key strings are spelled out
 * separately in read, toValueMap and fromValueMap, so a change to one must be made in the others.
 */
#include "net/SubjectRecord.h"

#include "net/JsonMember.h"

namespace {

// A present but empty string is still stored, so take can tell it from an absent one.
void put(vd::ValueMap& map, const char* key, const std::optional<std::string>& value) {
    if (value) {
        map[key] = vd::Value(*value);
    }
}

void take(const vd::ValueMap& map, const char* key, std::optional<std::string>& out) {
    const auto it = map.find(key);
    if (it != map.end()) {
        out = it->second.asString();
    }
}

}  // namespace

bool SubjectRecord::read(const rapidjson::Value& poetrys, SubjectRecord& out) {
    if (!poetrys.IsObject()) {
        return false;
    }
    // Filled apart from `out` and moved over it at the end, so nothing of an earlier question
    // survives there.
    SubjectRecord record;
    // Read first because the type tests below depend on it. An absent poetype equals neither "2"
    // nor "3", so answer and imgName then stay empty.
    JsonMember::text(poetrys, "poetype", record.poetype);
    JsonMember::text(poetrys, "category", record.category);
    JsonMember::text(poetrys, "answer_yes", record.answerYes);
    JsonMember::text(poetrys, "difficulty", record.difficulty);
    JsonMember::text(poetrys, "poetryid", record.poetryid);
    JsonMember::text(poetrys, "title", record.title);
    JsonMember::integer(poetrys, "sortid", record.sortid);
    // The candidates and the picture only mean something for their own question type.
    if (record.poetype == "2") {
        JsonMember::text(poetrys, "answer", record.answer);
    }
    if (record.poetype == "3") {
        JsonMember::text(poetrys, "img_name", record.imgName);
    }
    JsonMember::text(poetrys, "A", record.optionA);
    JsonMember::text(poetrys, "B", record.optionB);
    JsonMember::text(poetrys, "C", record.optionC);
    JsonMember::text(poetrys, "D", record.optionD);
    JsonMember::text(poetrys, "poetrystime", record.poetrysTime);
    out = std::move(record);
    return true;
}

vd::ValueMap SubjectRecord::toValueMap() const {
    vd::ValueMap map;
    put(map, "poetype", poetype);
    put(map, "category", category);
    put(map, "answer_yes", answerYes);
    put(map, "difficulty", difficulty);
    put(map, "poetryid", poetryid);
    put(map, "title", title);
    // Tests presence, not the number, so a sortid of 0 is stored too.
    if (sortid) {
        map["sortid"] = vd::Value(*sortid);
    }
    put(map, "answer", answer);
    put(map, "img_name", imgName);
    put(map, "A", optionA);
    put(map, "B", optionB);
    put(map, "C", optionC);
    put(map, "D", optionD);
    return map;
}

SubjectRecord SubjectRecord::fromValueMap(const vd::ValueMap& map) {
    SubjectRecord record;
    take(map, "poetype", record.poetype);
    take(map, "category", record.category);
    take(map, "answer_yes", record.answerYes);
    take(map, "difficulty", record.difficulty);
    take(map, "poetryid", record.poetryid);
    take(map, "title", record.title);
    if (const auto it = map.find("sortid"); it != map.end()) {
        record.sortid = it->second.asInt();
    }
    // Unlike read, this takes answer and img_name whatever the poetype is.
    take(map, "answer", record.answer);
    take(map, "img_name", record.imgName);
    take(map, "A", record.optionA);
    take(map, "B", record.optionB);
    take(map, "C", record.optionC);
    take(map, "D", record.optionD);
    return record;
}

// Two absent members are equal, but an absent one differs from "". A record with poetrysTime set
// differs from its own copy made through the map, which lacks that member.
bool SubjectRecord::operator==(const SubjectRecord& other) const {
    return poetype == other.poetype && category == other.category &&
           answerYes == other.answerYes && difficulty == other.difficulty &&
           poetryid == other.poetryid && title == other.title && sortid == other.sortid &&
           answer == other.answer && optionA == other.optionA && optionB == other.optionB &&
           optionC == other.optionC && optionD == other.optionD && imgName == other.imgName &&
           poetrysTime == other.poetrysTime;
}
