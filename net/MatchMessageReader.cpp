/*
 * Turns one JSON body into a MatchMessage and serves the two small look-ups the message types
 * offer. The read passes three gates first (the text parses, its root is an object, it has a text
 * "type"), and a body stopped at one of them gives false. After that nothing can fail the message:
 * a member that is absent or of the wrong kind just stays empty, and the rest is still read. The
 * helpers for sides, item lists and lines all go through JsonMember, which holds the rule for
 * absent and wrong kinds.
 */
#include "net/MatchMessageReader.h"

#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "net/JsonMember.h"

namespace {

// The result keeps "no list" apart from "empty list": an absent or wrong-kind member gives
// nullopt, while [] gives a vector with no items. An object with none of the known members still
// adds an item, so {} counts as one entry with every field empty.
std::optional<std::vector<MatchProp>> readProps(const rapidjson::Value& message, const char* key) {
    const rapidjson::Value* list = JsonMember::find(message, key);
    if (list == nullptr) {
        return std::nullopt;
    }
    if (!list->IsArray()) {
        matchLog("match message member \"%s\" is not a list; ignored", key);
        return std::nullopt;
    }
    std::vector<MatchProp> props;
    for (const auto& item : list->GetArray()) {
        if (!item.IsObject()) {
            continue;
        }
        MatchProp prop;
        JsonMember::text(item, "propid", prop.propid);
        JsonMember::text(item, "number", prop.number);
        JsonMember::text(item, "dressupid", prop.dressupid);
        JsonMember::text(item, "date", prop.date);
        JsonMember::text(item, "effect", prop.effect);
        JsonMember::text(item, "proptype", prop.proptype);
        props.push_back(std::move(prop));
    }
    return props;
}

std::optional<std::vector<MatchFlyLine>> readLines(const rapidjson::Value& message) {
    const rapidjson::Value* list = JsonMember::find(message, "lines");
    if (list == nullptr) return std::nullopt;
    if (!list->IsArray()) {
        matchLog("match message member \"lines\" is not a list; ignored");
        return std::nullopt;
    }
    std::vector<MatchFlyLine> lines;
    for (const auto& item : list->GetArray()) {
        if (!item.IsObject()) continue;
        std::optional<std::string> side, line, title, author;
        JsonMember::text(item, "side", side);
        JsonMember::text(item, "line", line);
        JsonMember::text(item, "title", title);
        JsonMember::text(item, "author", author);
        // The values must follow the order in which MatchFlyLine declares its fields. All four are
        // texts, so a swapped pair would still compile. A missing member becomes "" here, because
        // a line has no optional fields.
        lines.push_back({side.value_or(""), line.value_or(""), title.value_or(""), author.value_or("")});
    }
    return lines;
}

void readSide(const rapidjson::Value& message, const std::string& letter, MatchSide& side) {
    // Joins the name and the side's letter: "userid" with "A" gives "useridA". The returned string
    // is a temporary that lives until the end of the calling statement, so c_str() may be passed
    // on within that statement but not stored.
    const auto key = [&letter](const char* name) { return std::string(name) + letter; };
    JsonMember::text(message, key("userid").c_str(), side.userid);
    JsonMember::text(message, key("nickname").c_str(), side.nickname);
    JsonMember::text(message, key("lv").c_str(), side.lv);
    JsonMember::text(message, key("dan").c_str(), side.dan);
    JsonMember::text(message, key("star").c_str(), side.star);
    JsonMember::text(message, key("headimgurl").c_str(), side.headimgurl);
    JsonMember::text(message, key("number").c_str(), side.number);
    JsonMember::text(message, key("zmoney").c_str(), side.zmoney);
    JsonMember::text(message, key("isok").c_str(), side.isok);
    JsonMember::text(message, key("winflag").c_str(), side.winflag);
    side.props = readProps(message, key("props").c_str());
}

}  // namespace

vd::ValueMap MatchProp::toValueMap() const {
    vd::ValueMap map;
    // Absent members get no key at all, so a reader of the map can tell "not sent" from an empty
    // text.
    const auto put = [&map](const char* key, const std::optional<std::string>& value) {
        if (value) {
            map[key] = vd::Value(*value);
        }
    };
    put("propid", propid);
    put("number", number);
    put("dressupid", dressupid);
    put("date", date);
    put("effect", effect);
    put("proptype", proptype);
    return map;
}

const MatchSide& MatchMessage::side(const std::string& letter) const {
    // Static because the method returns a reference: the empty side has to outlive the call. All
    // callers share this one object, hence const.
    static const MatchSide kNone;
    if (letter == "A") {
        return sideA;
    }
    if (letter == "B") {
        return sideB;
    }
    return kNone;
}

bool MatchMessageReader::read(const char* bytes, std::size_t length, MatchMessage& out) {
    rapidjson::Document document;
    // The iterative parser keeps its state on the heap, so a deeply nested body cannot exhaust the
    // call stack as the recursive one could.
    document.Parse<rapidjson::kParseIterativeFlag>(bytes, length);
    if (document.HasParseError()) {
        matchLog("match message is not JSON (%s at offset %zu); ignored",
                 rapidjson::GetParseError_En(document.GetParseError()), document.GetErrorOffset());
        return false;
    }
    if (!document.IsObject()) {
        matchLog("match message is not an object; ignored");
        return false;
    }
    std::optional<std::string> type;
    JsonMember::text(document, "type", type);
    if (!type) {
        matchLog("match message without a type; ignored");
        return false;
    }
    // Filled apart from the caller's object and moved into it at the end, so a refused body leaves
    // `out` as it was, and an accepted one replaces it whole, with nothing left from an earlier
    // message.
    MatchMessage message;
    message.type = std::move(*type);
    readSide(document, "A", message.sideA);
    readSide(document, "B", message.sideB);
    JsonMember::text(document, "state", message.state);
    JsonMember::text(document, "maxscore", message.maxscore);
    JsonMember::text(document, "subjectcount", message.subjectcount);
    JsonMember::text(document, "cuttime", message.cuttime);
    JsonMember::text(document, "flystr", message.flystr);
    JsonMember::text(document, "ansp", message.ansp);
    JsonMember::text(document, "time", message.time);
    JsonMember::text(document, "answerY", message.answerY);
    JsonMember::text(document, "otherans", message.otherans);
    // The bare "number" is a different member from "numberA" and "numberB", which readSide has
    // already put into the two sides.
    JsonMember::text(document, "number", message.number);
    JsonMember::text(document, "skillnumber", message.skillnumber);
    JsonMember::text(document, "expression", message.expression);
    if (const rapidjson::Value* poetrys = JsonMember::find(document, "poetrys")) {
        // A local record, so that poetrys stays empty when the read is refused; the message itself
        // is still accepted.
        SubjectRecord record;
        if (SubjectRecord::read(*poetrys, record)) {
            message.poetrys = std::move(record);
        } else {
            matchLog("match message member \"poetrys\" is not an object; ignored");
        }
    }
    message.proplist = readProps(document, "proplist");
    JsonMember::text(document, "side", message.lineSide);
    JsonMember::text(document, "line", message.line);
    JsonMember::text(document, "title", message.title);
    JsonMember::text(document, "author", message.author);
    JsonMember::text(document, "turn", message.turn);
    JsonMember::text(document, "left", message.left);
    JsonMember::text(document, "reason", message.reason);
    JsonMember::text(document, "winner", message.winner);
    JsonMember::text(document, "flyreason", message.flyreason);
    message.lines = readLines(document);
    out = std::move(message);
    return true;
}
