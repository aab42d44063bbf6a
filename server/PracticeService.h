#pragma once

#include <cstdint>

class Router;
struct ServerConfig;

// Practice: pages of questions per training level, correct-answer reports, level unlocks.
class PracticeService {
public:
    static constexpr int kMaxPage = 50;

    static void registerHandlers(Router& router);
    /// The server's price of unlocking training level `dan` (2..9; 0 otherwise), from the
    /// shared "UnlockDanMoney<dan>" texts, with built-in defaults when they are missing.
    static int64_t unlockPrice(const ServerConfig& config, int dan);
};
