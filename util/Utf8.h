#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The one UTF-8 helper of the game and the servers: poems, player input and labels.
namespace vd::utf8 {

/// Decodes UTF-8; a malformed byte becomes U+FFFD so that bad input never stops a label.
std::vector<char32_t> decode(const std::string& text);
std::string encode(const std::vector<char32_t>& codepoints, size_t begin, size_t end);
std::string encode(char32_t codepoint);
/// Number of characters (code points), counting a malformed byte as one.
size_t length(const std::string& text);
/// The text cut into characters, each as its bytes; a malformed byte is a piece of its own.
std::vector<std::string> chars(const std::string& text);
/// The first `count` characters of `text`, never cutting a character in half.
std::string truncate(const std::string& text, size_t count);
/// Han ideographs, kana, hangul and the full-width punctuation around them: a line may
/// break before or after any of them.
bool isCjk(char32_t c);
bool isSpace(char32_t c);

}  // namespace vd::utf8
