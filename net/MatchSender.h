#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class GameData;

/// One worn item as join_request and endwifi carry it.
struct WornItem {
    std::string dressupid;
    std::string number;
    std::string propid;
    std::string date;
    std::string effect;
    std::string proptype;
};

/// The player's part of join_request, join_request_fly and endwifi.
struct MatchProfile {
    std::string oflag;  // the text of "TestOnLineFlag"
    std::string headimgurl;
    std::string skill;
    std::string nickname;
    std::string userid;
    std::string lv;
    std::string dan;
    std::string star;
    std::string money;
    std::string exp;
    std::string sex;
    std::vector<WornItem> props;

    /// The profile of the signed-in player and the worn items, in list order.
    static MatchProfile fromGameData(const GameData& data);
};

/// The values of answer_request.
struct AnswerRequest {
    std::string answer;      // option letter, or the placed characters of a word question
    bool correct = false;    // the client's own check: "isok" or "iser"
    int subjectCount = 0;    // number of the question answered
    int64_t millis = 0;      // from the moment the question became answerable
    std::string answerText;  // text of the chosen option, or the placed characters
};

/// The bodies the client sends to the match server, byte for byte, and their sending.
/// Every value is written between single quotes; "'" and "\" inside a value are escaped
/// with "\" so a nickname or an answer cannot end its value early.
class MatchSender {
public:
    /// join_request (game type 1) or join_request_fly (game type 2).
    static std::string joinRequest(int gameType, const MatchProfile& profile);
    static std::string endwifi(const MatchProfile& profile);
    /// exitroom_request (game type 1) or exitroom_request_fly (game type 2).
    static std::string exitroomRequest(int gameType);
    static std::string exit();
    static std::string nextpoetrys(int subjectCount);
    static std::string answerRequest(const AnswerRequest& request);
    static std::string waymsg(int expression);
    static std::string resultend(const std::string& userId);
    /// flyline: the line the player gives in fly-flower turn `turn`.
    static std::string flyLine(int turn, const std::string& line);

    /// The type of a body written here, whether its key is quoted or not; "" for none.
    static std::string typeOf(std::string_view body);

    /// A value as it goes between single quotes.
    static std::string escape(std::string_view value);

    /// What goes on the wire for a body: the hex cipher text of body + "*" under the
    /// "DES_KEY" setting.
    static std::string encipher(const std::string& body);
    /// The screens' sendDataToServer: enciphers the body and sends it on the match
    /// connection. Main thread only.
    static void sendDataToServer(const std::string& body);

    /// Sees every body just before it is enciphered and sent (the scenario runner's log,
    /// tests). Main thread only; an empty function removes it.
    static void setSendObserver(std::function<void(const std::string& body)> observer);
};
