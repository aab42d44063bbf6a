/*
 * Makes up an opponent close to the human's level and draws its delays and answers from the
 * caller's random generator. The dan chosen in create sets the accuracy, which answer uses for
 * quiz questions and flyMissPercent turns into the chance of missing a fly-flower turn.
 */
#include "server/match/MatchBot.h"

#include <algorithm>
#include <vector>

#include "server/match/MatchSettings.h"

namespace {

const char* const kNames[] = {
    "林晚舟", "苏子墨", "陈听雨", "白露为霜", "江南烟雨", "沈清秋", "顾长歌", "叶知秋", "许南星", "柳絮飞",
    "梅影横斜", "温如玉", "秦小川", "云间月", "周望舒", "落花时节", "韩青衫", "宋知意", "竹外桃花", "杨小满",
};

// Bots get public ids far above the players' so that nobody is mistaken for one.
constexpr int64_t kBotIdBase = 90000000;

}  // namespace

MatchPlayer MatchBot::create(const MatchPlayer& human, std::mt19937& rng) {
    MatchPlayer bot;
    bot.bot = true;
    bot.nickname = kNames[std::uniform_int_distribution<size_t>(0, std::size(kNames) - 1)(rng)];
    bot.publicId = kBotIdBase + std::uniform_int_distribution<int64_t>(0, 9999999)(rng);
    bot.sex = std::uniform_int_distribution<int>(0, 1)(rng) ? "1" : "2";
    // The clamp keeps the dan in 1 to 9: a human of dan 9 may draw 10, which becomes 9.
    bot.dan = std::clamp<int64_t>(human.dan + std::uniform_int_distribution<int>(-1, 1)(rng), 1, 9);
    bot.star = std::uniform_int_distribution<int64_t>(0, 2)(rng);
    bot.lv = std::max<int64_t>(1, human.lv + std::uniform_int_distribution<int>(-2, 2)(rng));
    bot.botAccuracy = accuracyForDan(bot.dan);
    return bot;
}

// Dan 1 gives 46 percent and dan 9 gives 94.
int MatchBot::accuracyForDan(int64_t dan) { return static_cast<int>(std::clamp<int64_t>(40 + 6 * dan, 40, 95)); }

int64_t MatchBot::answerDelay(const MatchSettings& settings, std::mt19937& rng) {
    const int64_t lo = std::max<int64_t>(0, settings.botMinDelayMs);
    // Stays under answerMs when the minimum allows it, but never falls below lo, as the
    // distribution needs lo <= hi. With 2000, 9000 and an answerMs of 8000 the range is 2000 to
    // 7999.
    const int64_t hi = std::max(lo, std::min(settings.botMaxDelayMs, settings.answerMs - 1));
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
}

// A quarter of the quiz error rate, rounded down: 13 percent at dan 1, 1 percent at dan 9.
int MatchBot::flyMissPercent(int64_t dan) { return (100 - accuracyForDan(dan)) / 4; }

int64_t MatchBot::flyDelay(const MatchSettings& settings, std::mt19937& rng) {
    // Well inside the turn, so that the line arrives before it runs out.
    const int64_t turn = int64_t{settings.flyTurnSeconds} * 1000;
    const int64_t hi = std::max<int64_t>(0, std::min(settings.botMaxDelayMs, turn - 1000));
    // Here the upper bound wins, so a minimum longer than the turn allows is cut to hi.
    const int64_t lo = std::clamp<int64_t>(settings.botMinDelayMs, 0, hi);
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
}

std::string MatchBot::answer(const MatchPlayer& bot, const MatchQuestion& q, std::mt19937& rng) {
    const bool right = std::uniform_int_distribution<int>(1, 100)(rng) <= bot.botAccuracy;
    if (q.poetype == "2") {
        std::string joined;
        for (char c : q.answerYes)
            if (c != ',') joined += c;
        // A wrong fill: the right characters rotated by one, or doubled when there is only one.
        if (right) return joined;
        // Three bytes are one character, as common Chinese characters are in UTF-8.
        return joined.size() > 3 ? joined.substr(3) + joined.substr(0, 3) : joined + joined;
    }
    if (right) return q.answerYes;
    std::vector<std::string> wrong;
    for (const char* l : {"A", "B", "C", "D"})
        if (q.answerYes != l) wrong.push_back(l);
    // At least three letters remain, since answerYes can equal only one of them, so the index
    // range is valid.
    return wrong[std::uniform_int_distribution<size_t>(0, wrong.size() - 1)(rng)];
}
