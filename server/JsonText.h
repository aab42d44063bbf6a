#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The JSON text pieces the reply builders write: strings escaped the way the client has
// always received them (quote, backslash and control bytes only; other bytes as they are).
class JsonText {
public:
    /// Texts up to this size are quoted on the stack and appended at once.
    static constexpr size_t kShortText = 62;

    /// Whether appendString writes the text as it is, only quoted.
    static bool isPlain(const char* text, size_t size);
    static void appendString(std::string& out, const char* text, size_t size);
    static void appendString(std::string& out, const std::string& text) { appendString(out, text.data(), text.size()); }
    static void appendInteger(std::string& out, long long value);
    static void appendInteger(std::string& out, unsigned long long value);
    /// The text of the JSON string at `json` (quotes included) as appendString wrote it.
    static std::string unescape(const char* json, size_t size);
};
