#pragma once

class Router;

// The skill level table and the paid upgrades of the four skills.
class SkillService {
public:
    static constexpr int kTopLevel = 10;
    static void registerHandlers(Router& router);
};
