/*
 * Builds the JSON texts a match sends to its players, from joining through questions, answers and
 * turns to the result or a resumed game. Each builder opens a Body, which starts the root object
 * with its "type", adds fields through the small helpers above it, and returns the finished text
 * from done(). Players come as a pair indexed 0 and 1, written with the suffixes A and B, and
 * `self` is the index of the one the text is for. The only state kept between calls is a reused
 * buffer per thread and the prebuilt waymsg texts.
 */
#include "server/match/MatchMessages.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>


namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Indexed by side number, so a side must be 0 or 1 before it gets here; nothing below checks the
// range.
const char* const kSide[2] = {"A", "B"};

// The lengths are passed along, so the writer takes each string whole instead of measuring it up
// to the first zero byte.
void put(Writer& w, const std::string& key, const std::string& value) {
    w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
    w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

// Integers go out as JSON strings: a turn of 7 becomes "turn":"7". Code that needs a bare number
// has to call the writer itself, as record does for sortid.
void put(Writer& w, const std::string& key, int64_t value) { put(w, key, std::to_string(value)); }

// A player's token appears only in the text meant for that player; the opponent is identified by
// the public id. With self 0, useridA holds A's token and useridB holds B's public id. Passing the
// wrong `self` would hand one player's token to the other.
std::string userid(const MatchPlayer& p, bool own) { return own ? p.token : std::to_string(p.publicId); }

// Writes A's fields, then B's, in the same order for both recipients; only the userid values
// depend on `self`. Without `full`, the star, headimgurl and sex fields are left out, as joinFly
// does.
void profile(Writer& w, const MatchPlayer* sides[2], int self, bool full) {
    for (int s = 0; s < 2; ++s) {
        const MatchPlayer& p = *sides[s];
        const std::string x = kSide[s];
        put(w, "userid" + x, userid(p, s == self));
        put(w, "nickname" + x, p.nickname);
        put(w, "lv" + x, p.lv);
        put(w, "dan" + x, p.dan);
        if (full) {
            put(w, "star" + x, p.star);
            put(w, "headimgurl" + x, p.headimg);
            put(w, "sex" + x, p.sex);
        }
    }
}

// An empty list still yields the key with an empty array.
void worn(Writer& w, const std::string& key, const std::vector<MatchWornItem>& items) {
    w.Key(key.c_str());
    w.StartArray();
    for (const MatchWornItem& it : items) {
        w.StartObject();
        put(w, "propid", it.propid);
        put(w, "number", it.number);
        put(w, "dressupid", it.dressupid);
        put(w, "date", it.date);
        put(w, "effect", it.effect);
        put(w, "proptype", int64_t{it.proptype});
        w.EndObject();
    }
    w.EndArray();
}

// Writes one question as the nested object "poetrys". Some fields depend on the input: "answer"
// appears only for poetype "2", "img_name" only for "3", and "poetrystime" only when the caller
// passes a non-empty text.
void record(Writer& w, const MatchQuestion& q, int sortid, const std::string& poetrystime) {
    w.Key("poetrys");
    w.StartObject();
    put(w, "poetype", q.poetype);
    put(w, "category", q.category);
    put(w, "answer_yes", q.answerYes);
    put(w, "difficulty", q.difficulty);
    put(w, "poetryid", q.poetryid);
    put(w, "title", q.title);
    // Unlike the values written through put, this one is a bare JSON number.
    w.Key("sortid");
    w.Int(sortid);
    if (q.poetype == "2") put(w, "answer", q.answer);
    if (q.poetype == "3") put(w, "img_name", q.imgName);
    put(w, "A", q.a);
    put(w, "B", q.b);
    put(w, "C", q.c);
    put(w, "D", q.d);
    if (!poetrystime.empty()) put(w, "poetrystime", poetrystime);
    w.EndObject();
}

void lines(Writer& w, const std::vector<FlyLine>& given) {
    w.Key("lines");
    w.StartArray();
    for (const FlyLine& l : given) {
        w.StartObject();
        put(w, "side", kSide[l.side]);
        put(w, "line", l.line);
        put(w, "title", l.title);
        put(w, "author", l.author);
        w.EndObject();
    }
    w.EndArray();
}

// Bodies are written into one buffer per thread, kept from body to body: a relayed
// message then costs no buffer of its own. A body begun while another is open gets its own.
class Body {
public:
    // The count is read before it is raised: the first body on a thread sees 0 and takes the
    // shared buffer, one begun while that is open sees 1 and writes to m_own. Clear drops the
    // previous text but keeps the memory, which is what makes the reuse cheap.
    explicit Body(const char* type) : m_nested(s_open++ > 0), buf(m_nested ? m_own : s_buffer), w(buf) {
        buf.Clear();
        w.StartObject();
        put(w, "type", type);
    }
    // Lowers the count so that the next body can take the shared buffer again. This relies on
    // bodies ending in the reverse order of their start, as local objects do.
    ~Body() { --s_open; }
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    // Closes the root object, so call it once and last. The text is copied out because the next
    // body on this thread clears the shared buffer.
    std::string done() {
        w.EndObject();
        return std::string(buf.GetString(), buf.GetSize());
    }

private:
    static thread_local rapidjson::StringBuffer s_buffer;
    static thread_local int s_open;
    // Members are initialised in declaration order: m_nested and m_own must stay above buf, which
    // chooses between the buffers, and buf above w, which writes into it.
    bool m_nested;
    rapidjson::StringBuffer m_own;  // allocates only when written to

public:
    rapidjson::StringBuffer& buf;
    Writer w;
};

thread_local rapidjson::StringBuffer Body::s_buffer;
thread_local int Body::s_open = 0;

}  // namespace

// The temporary Body lives until the whole expression ends, so the text is copied before it goes.
std::string MatchMessages::simple(const char* type) { return Body(type).done(); }

std::string MatchMessages::joinQuiz(const MatchPlayer* sides[2], int self, const std::string& maxscore,
                                    const MatchQuestion& first) {
    // The joiner (side B) gets "join", the player who waited "join_B".
    Body b(self == 1 ? "join" : "join_B");
    profile(b.w, sides, self, true);
    put(b.w, "maxscore", maxscore);
    record(b.w, first, 1, "");
    return b.done();
}

std::string MatchMessages::joinFly(const MatchPlayer* sides[2], int self, const std::string& flystr,
                                   const std::string& ansp, int seconds) {
    Body b(self == 1 ? "join" : "join_B");
    profile(b.w, sides, self, false);
    put(b.w, "flystr", flystr);
    put(b.w, "ansp", ansp);
    put(b.w, "time", int64_t{seconds});
    return b.done();
}

std::string MatchMessages::nextQuestion(const MatchQuestion& q, int sortid) {
    Body b("nextpoetrys");
    record(b.w, q, sortid, "");
    return b.done();
}

std::string MatchMessages::answerResult(bool toSender, bool correct, const std::string& otherans,
                                        const std::string& number, const std::string& skillnumber,
                                        int subjectcount) {
    Body b(toSender ? "answer_result_self" : "answer_result");
    put(b.w, "answerY", correct ? "isok" : "iser");
    put(b.w, "otherans", otherans);
    put(b.w, "number", number);
    put(b.w, "skillnumber", skillnumber);
    put(b.w, "subjectcount", int64_t{subjectcount});
    return b.done();
}

// The position in the table equals the expression, 0 to 15. Another value, such as 16 or -1, is
// written afresh below. The table is filled once, on the first call, and later calls only read it,
// so threads can share it.
std::string MatchMessages::waymsg(int expression) {
    // The most frequent message of a match, and only fifteen of them exist: written once.
    static const std::vector<std::string> s_bodies = [] {
        std::vector<std::string> all;
        for (int e = 0; e <= 15; ++e) {
            Body b("waymsg");
            put(b.w, "expression", int64_t{e});
            all.push_back(b.done());
        }
        return all;
    }();
    if (expression >= 0 && expression < static_cast<int>(s_bodies.size())) {
        return s_bodies[static_cast<size_t>(expression)];
    }
    Body b("waymsg");
    put(b.w, "expression", int64_t{expression});
    return b.done();
}

// Both players' scores and worn items are included, but "proplist" holds only what the recipient
// won. A null `fly` leaves out the flystr, flyreason and lines fields.
std::string MatchMessages::result(const MatchPlayer* sides[2], int self, const FlyOutcome* fly) {
    Body b("resulte");
    profile(b.w, sides, self, true);
    for (int s = 0; s < 2; ++s) {
        const MatchPlayer& p = *sides[s];
        const std::string x = kSide[s];
        // The client counts the score up as a whole number.
        put(b.w, "number" + x, static_cast<int64_t>(p.score));
        put(b.w, "isok" + x, int64_t{p.correct});
        put(b.w, "winflag" + x, p.winflag);
        put(b.w, "zmoney" + x, p.zmoney);
        worn(b.w, "props" + x, p.wornAfter);
    }
    b.w.Key("proplist");
    b.w.StartArray();
    for (const auto& [propid, number] : sides[self]->won) {
        b.w.StartObject();
        put(b.w, "propid", propid);
        put(b.w, "number", number);
        b.w.EndObject();
    }
    b.w.EndArray();
    if (fly) {
        put(b.w, "flystr", fly->word);
        put(b.w, "flyreason", fly->reason);
        lines(b.w, fly->lines);
    }
    return b.done();
}

std::string MatchMessages::resume(const MatchPlayer* sides[2], int self, int subjectcount,
                                  const std::string& cuttime, const std::string& maxscore, const MatchQuestion& q,
                                  int sortid, const std::string& poetrystime) {
    Body b("endwifi_poe");
    put(b.w, "state", "success");
    profile(b.w, sides, self, true);
    // Whole numbers: the client reads these scores as integers.
    for (int s = 0; s < 2; ++s) put(b.w, std::string("number") + kSide[s], static_cast<int64_t>(sides[s]->score));
    put(b.w, "subjectcount", int64_t{subjectcount});
    put(b.w, "cuttime", cuttime);
    put(b.w, "maxscore", maxscore);
    record(b.w, q, sortid, poetrystime);
    return b.done();
}

// Shares its type with resume, so the two are told apart by "state", which is "success" there.
std::string MatchMessages::resumeRefused(const char* state) {
    Body b("endwifi_poe");
    put(b.w, "state", state);
    return b.done();
}

std::string MatchMessages::flyJudge(const char* state, const FlyLine& line, int turn) {
    Body b("fly_judge");
    put(b.w, "state", state);
    put(b.w, "side", kSide[line.side]);
    put(b.w, "line", line.line);
    put(b.w, "turn", int64_t{turn});
    // Title and author go together: if either is known both are written, the other possibly empty;
    // otherwise neither key appears.
    if (!line.title.empty() || !line.author.empty()) {
        put(b.w, "title", line.title);
        put(b.w, "author", line.author);
    }
    return b.done();
}

std::string MatchMessages::flyTurn(int side, int turn, int64_t leftSeconds) {
    Body b("fly_turn");
    put(b.w, "ansp", kSide[side]);
    put(b.w, "turn", int64_t{turn});
    put(b.w, "left", leftSeconds);
    return b.done();
}

std::string MatchMessages::flyEnd(const std::string& reason, int winner) {
    Body b("fly_end");
    put(b.w, "reason", reason);
    // A negative winner means no side won and is sent as an empty string; 0 gives "A" and 1 gives
    // "B".
    put(b.w, "winner", winner < 0 ? "" : kSide[winner]);
    return b.done();
}

// Carries the full profile, unlike joinFly, plus the lines given so far, so the player can pick up
// the game from this one message.
std::string MatchMessages::flyResume(const MatchPlayer* sides[2], int self, const std::string& word, int turnSide,
                                     int seconds, int64_t leftSeconds, int turn, const std::vector<FlyLine>& given) {
    Body b("endwifi_fly");
    put(b.w, "state", "success");
    profile(b.w, sides, self, true);
    put(b.w, "flystr", word);
    put(b.w, "ansp", kSide[turnSide]);
    put(b.w, "time", int64_t{seconds});
    put(b.w, "left", leftSeconds);
    put(b.w, "turn", int64_t{turn});
    lines(b.w, given);
    return b.done();
}
