#pragma once

class Router;

// Country-wide and province rankings, and the home region that is set once.
class RankService {
public:
    static constexpr int kPageSize = 50;
    static void registerHandlers(Router& router);
};
