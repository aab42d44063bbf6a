#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "server/match/MatchPlayer.h"
#include "server/match/MatchQuestion.h"

struct MatchSettings;

// The server-side opponent of a player nobody else came to play: a made-up player near the
// human's dan who answers after a human-like delay, more often right the higher its dan.
class MatchBot {
public:
    /// A bot opponent for `human`.
    static MatchPlayer create(const MatchPlayer& human, std::mt19937& rng);
    /// Percent of right answers of a bot of `dan`.
    static int accuracyForDan(int64_t dan);
    /// When the bot answers, counted from the moment the question becomes answerable.
    static int64_t answerDelay(const MatchSettings& settings, std::mt19937& rng);
    /// The bot's answer: the right one with its accuracy, otherwise a wrong one.
    static std::string answer(const MatchPlayer& bot, const MatchQuestion& q, std::mt19937& rng);
    /// Percent of fly-flower turns a bot of `dan` finds no line for (and so loses).
    static int flyMissPercent(int64_t dan);
    /// When the bot gives its line, counted from the start of its turn.
    static int64_t flyDelay(const MatchSettings& settings, std::mt19937& rng);
};
