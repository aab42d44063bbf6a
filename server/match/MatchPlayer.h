#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A worn item as the match sees it (economy's worn record joined with its catalogue entry).
struct MatchWornItem {
    int64_t dressupid = 0;
    int64_t propid = 0;
    int proptype = 0;
    int64_t number = 0;      // charges of a counted item; 1 for a timed one
    int64_t date = -1;       // -1 counted, else seconds left
    std::string effect;
};

// One side of a room: who plays (profile from the server's own tables, never from the
// client's message) and how the match goes for them.
struct MatchPlayer {
    int64_t playerId = 0;  // 0 for a bot
    std::string token;     // secret: sent only to its owner
    int64_t publicId = 0;
    std::string nickname, headimg, sex;
    int64_t lv = 1, dan = 1, star = 0;
    int skillPercent[4] = {0, 0, 0, 0};  // bonus of skill categories 1..4
    std::vector<MatchWornItem> worn;
    int64_t entryPaid = 0;

    bool bot = false;
    int botAccuracy = 0;   // percent

    int connId = 0;        // 0 while disconnected
    double score = 0;
    int correct = 0;
    int seen = 0;          // highest question number delivered to this player
    int answered = 0;      // highest question number this player answered
    bool doneWithCurrent = false;
    bool wantsResult = false;
    bool leftRoom = false;  // sent exit after the match
    int64_t botAnswerAt = 0;

    // After the match.
    std::string winflag;
    int64_t zmoney = 0;
    std::vector<MatchWornItem> wornAfter;
    std::vector<std::pair<int64_t, int64_t>> won;  // (propid, number)
};
