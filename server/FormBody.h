#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A request body of the client's envelope: "type=<op>&name=value...&logTime<number>".
struct FormBody {
    static constexpr size_t kMaxBytes = 64 * 1024;

    std::string type;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string logTime;  // the request token's number as sent, "" when absent

    /// Parses `body`; refuses invalid UTF-8, bodies over kMaxBytes, a missing type and
    /// malformed fields with a short reason.
    static bool parse(const std::string& body, FormBody& out, std::string& error);

    bool has(const std::string& name) const;
    /// The first occurrence of `name`, "" when absent.
    const std::string& get(const std::string& name) const;
    /// Strict decimal (optional '-', digits, in range); false when absent or not a number.
    bool getInt(const std::string& name, int64_t& out) const;
};
