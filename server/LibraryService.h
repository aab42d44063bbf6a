#pragma once

#include <cstddef>
#include <cstdint>

class Database;
class Router;

// The player-built question library: submissions, their review by other players' ratings,
// and the reward of an accepted question.
class LibraryService {
public:
    enum Review { kUnderReview = 1, kAccepted = 2, kRefused = 3 };
    static constexpr int kRatingsToDecide = 3;
    static constexpr int kGoodToAccept = 2;
    static constexpr int64_t kRewardMoney = 200;
    static constexpr int64_t kRewardPropId = 31;
    static constexpr size_t kMaxTitleChars = 54;
    static constexpr size_t kMaxAnswerChars = 20;

    static bool migrate(Database& db);
    static void registerHandlers(Router& router);
};
