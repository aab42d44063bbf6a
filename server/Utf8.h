#pragma once

#include <string>
#include <vector>

// Character-level helpers for the UTF-8 texts of poems and player input.
class Utf8 {
public:
    /// Number of code points (the text is assumed valid UTF-8).
    static size_t length(const std::string& s);
    /// The text cut into code points.
    static std::vector<std::string> chars(const std::string& s);
};
