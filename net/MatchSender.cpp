/*
 * Builds the texts the client sends to the match server and passes them to the socket. Each
 * builder is a plain function from values to a body; player data reaches them through a
 * MatchProfile snapshot taken from GameData. A finished body goes to sendDataToServer, which shows
 * it to the observer, enciphers it and hands the result to SocketClient. The bodies are written by
 * hand because their form, with single quotes and some bare keys, is not strict JSON.
 */
#include "net/MatchSender.h"

#include "core/GameData.h"
#include "core/StringFormat.h"
#include "net/SocketClient.h"

#include <utility>

namespace {

// Whether an item carries its "effect" member: join requests write it, endwifi does not.
enum class Effect { With, Without };

// The item list: entries joined with "," and no "," after the last one.
std::string itemList(const std::vector<WornItem>& items, Effect effect) {
    std::string out;
    for (const WornItem& item : items) {
        // An empty `out` marks the first item, as each item adds at least its braces and keys.
        if (!out.empty()) {
            out += ',';
        }
        // Each piece leaves its last value open, and the next piece starts with the closing quote.
        // That is why the optional effect can be put in or left out without touching its
        // neighbours.
        out += "{'dressupid':'" + MatchSender::escape(item.dressupid) + "','number':'" +
               MatchSender::escape(item.number) + "','propid':'" +
               MatchSender::escape(item.propid) + "','date':'" +
               MatchSender::escape(item.date);
        if (effect == Effect::With) {
            out += "','effect':'" + MatchSender::escape(item.effect);
        }
        out += "','proptype':'" + MatchSender::escape(item.proptype) + "'}";
    }
    return out;
}

}  // namespace

MatchProfile MatchProfile::fromGameData(const GameData& data) {
    MatchProfile profile;
    profile.oflag = StringFormat::getJsonString("TestOnLineFlag");
    profile.headimgurl = data.getUserHeadSelfImgUrl();
    profile.skill = data.getSkill();
    profile.nickname = data.getUserName();
    profile.userid = data.getUserID();
    profile.lv = data.getUserLV();
    profile.dan = data.getUserDan();
    profile.star = data.getUserStar();
    profile.money = data.getUserMoney();
    profile.exp = data.getUserExp();
    profile.sex = data.getUserSex();
    for (const vd::Value& entry : data.getDressSelf()) {
        const vd::ValueMap& record = entry.asValueMap();
        // A record without the key gives an empty text, so an item is sent with all its keys even
        // when some values are unknown. find is used because the record is const and operator[]
        // would insert.
        const auto text = [&record](const char* key) {
            const auto it = record.find(key);
            return it == record.end() ? std::string() : it->second.asString();
        };
        // The order is that of the WornItem fields; all are texts, so a mix-up would compile
        // unnoticed.
        profile.props.push_back({text("dressupid"), text("number"), text("propid"), text("date"),
                                 text("effect"), text("proptype")});
    }
    return profile;
}

std::string MatchSender::escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // Works byte by byte, which is fine for UTF-8: the bytes of a multi-byte character are never
    // equal to a quote or backslash. For example, it's becomes it\'s.
    for (const char c : value) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string MatchSender::joinRequest(int gameType, const MatchProfile& p) {
    // Only 2 selects the fly request; any other game type gets the ordinary one.
    std::string body = gameType == 2 ? "{type:'join_request_fly'," : "{type:'join_request',";
    body += "'oflag':'" + escape(p.oflag) + "',";
    body += "'headimgurl':'" + escape(p.headimgurl) + "',";
    body += "'props':[" + itemList(p.props, Effect::With) + "]";
    // The list before this ends with a bracket rather than an open quote, so this piece starts
    // with a comma alone; the following ones close the value before them.
    body += ",'skill':'" + escape(p.skill);
    body += "','nickname':'" + escape(p.nickname);
    body += "','userid':'" + escape(p.userid);
    body += "','lv':'" + escape(p.lv);
    body += "','dan':'" + escape(p.dan);
    body += "','star':'" + escape(p.star);
    body += "','money':'" + escape(p.money);
    body += "','exp':'" + escape(p.exp);
    body += "','sex':'" + escape(p.sex);
    body += "'}";
    return body;
}

std::string MatchSender::endwifi(const MatchProfile& p) {
    std::string body = "{'type':'endwifi";
    // Unlike in joinRequest, userid comes ahead of the item list here, and there is no oflag.
    body += "','userid':'" + escape(p.userid) + "',";
    body += "'headimgurl':'" + escape(p.headimgurl) + "',";
    body += "'props':[" + itemList(p.props, Effect::Without) + "]";
    body += ",'skill':'" + escape(p.skill);
    body += "','nickname':'" + escape(p.nickname);
    body += "','lv':'" + escape(p.lv);
    body += "','dan':'" + escape(p.dan);
    body += "','star':'" + escape(p.star);
    body += "','money':'" + escape(p.money);
    body += "','exp':'" + escape(p.exp);
    body += "','sex':'" + escape(p.sex);
    body += "'}";
    return body;
}

std::string MatchSender::exitroomRequest(int gameType) {
    return gameType == 2 ? "{'type':'exitroom_request_fly'}" : "{'type':'exitroom_request'}";
}

std::string MatchSender::exit() { return "{'type':'exit'}"; }

std::string MatchSender::nextpoetrys(int subjectCount) {
    return "{type:'nextpoetrys','subjectcount':'" + std::to_string(subjectCount) + "'}";
}

std::string MatchSender::answerRequest(const AnswerRequest& r) {
    // Option B, right, for question 3 after 1500 ms starts
    // {type:'answer_request','otherans':'B','answerY':'isok','subjectcount':'3','time':'1500' and
    // ends with the answer's text. Numbers are quoted like the texts.
    return "{type:'answer_request','otherans':'" + escape(r.answer) + "','answerY':'" +
           (r.correct ? "isok" : "iser") + "','subjectcount':'" + std::to_string(r.subjectCount) +
           "','time':'" + std::to_string(r.millis) + "','thisanswer':'" + escape(r.answerText) +
           "'}";
}

std::string MatchSender::waymsg(int expression) {
    return "{type:'waymsg','expression':'" + std::to_string(expression) + "'}";
}

std::string MatchSender::resultend(const std::string& userId) {
    return "{'type':'resultend','userid':'" + escape(userId) + "'}";
}

std::string MatchSender::flyLine(int turn, const std::string& line) {
    return "{type:'flyline','line':'" + escape(line) + "','turn':'" + std::to_string(turn) + "'}";
}

std::string MatchSender::encipher(const std::string& body) {
    return StringFormat::getDESString(body + "*");
}

namespace {
std::function<void(const std::string&)> s_sendObserver;  // main thread only
}  // namespace

void MatchSender::setSendObserver(std::function<void(const std::string& body)> observer) {
    s_sendObserver = std::move(observer);
}

void MatchSender::sendDataToServer(const std::string& body) {
    // The observer runs inside this call, before the send, and gets the readable body rather than
    // the cipher text.
    if (s_sendObserver) s_sendObserver(body);
    const std::string hex = encipher(body);
    SocketClient::construct()->sendMessage(hex.data(), hex.size());
}

// For {type:'flyline','line':... the second lead matches with 7 characters, the next quote is at
// index 14, and the 7 characters between are the type. A type with no closing quote gives "".
std::string MatchSender::typeOf(std::string_view body) {
    // Every body starts with its type; some write the key bare, as the server expects.
    for (std::string_view lead : {std::string_view("{'type':'"), std::string_view("{type:'")}) {
        if (body.substr(0, lead.size()) != lead) continue;
        const size_t end = body.find('\'', lead.size());
        if (end == std::string_view::npos) return "";
        return std::string(body.substr(lead.size(), end - lead.size()));
    }
    return "";
}
