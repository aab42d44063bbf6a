#pragma once

#include <string>
#include <string_view>
#include <vector>

// Rewrites the SQLite SQL the services write into PostgreSQL's: numbered placeholders,
// 64-bit integer columns with identity keys, INSERT OR IGNORE as ON CONFLICT DO NOTHING,
// IS NOT between values as IS DISTINCT FROM, row triggers as trigger functions, and pragmas
// as a constant -1 (there is no data version to cache on: every cache keyed on it misses).
class PgDialect {
public:
    /// The rewritten text; `used[n - 1]` tells whether placeholder n appears, up to the highest.
    static std::string translate(std::string_view sql, std::vector<bool>& used);
    static std::string translate(std::string_view sql) {
        std::vector<bool> used;
        return translate(sql, used);
    }
};
