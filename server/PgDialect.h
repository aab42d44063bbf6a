#pragma once

#include <string>
#include <string_view>

// Rewrites the SQLite SQL the services write into PostgreSQL's: numbered placeholders,
// 64-bit integer columns with identity keys, INSERT OR IGNORE as ON CONFLICT DO NOTHING,
// IS NOT between values as IS DISTINCT FROM, row triggers as trigger functions, and pragmas
// as a constant -1 (there is no data version to cache on: every cache keyed on it misses).
class PgDialect {
public:
    /// The rewritten text; `params` gets the highest placeholder number.
    static std::string translate(std::string_view sql, int& params);
    static std::string translate(std::string_view sql) {
        int params = 0;
        return translate(sql, params);
    }
};
