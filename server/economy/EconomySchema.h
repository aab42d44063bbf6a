#pragma once

#include <string>

class Database;

// Tables of the "economy" area: the item catalogue, box contents, skill levels, task
// definitions and activity box tiers (seeded here), and the per-player holdings, worn items,
// skills, task slots, tasks and once-a-day records.
class EconomySchema {
public:
    /// Creates or upgrades the area; idempotent. Call once at start-up, before requests.
    static bool migrate(Database& db);
};
