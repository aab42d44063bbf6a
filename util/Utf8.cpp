/*
 * Walks UTF-8 text one code point at a time and turns code points back into bytes. decode, length,
 * chars and truncate all advance through next, so they agree on where a character starts and on
 * what a malformed byte counts for. They check i against the size before each call, because next
 * reads s[i] at once; next moves i by at least one byte, so their loops end.
 */
#include "util/Utf8.h"

namespace vd::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at `i` and moves `i` past it.
char32_t next(const std::string& s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // i + extra is the index of the last byte needed. For a text of just E4 BD that is 2, equal to
    // the size, so E4 alone becomes a replacement and BD is read next.
    if (i + extra >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Skips the lead byte only, so what follows is kept: E4 41 42 gives U+FFFD, 'A', 'B'.
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

}  // namespace

std::vector<char32_t> decode(const std::string& text) {
    std::vector<char32_t> out;
    // A code point takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) out.push_back(next(text, i));
    return out;
}

std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// An `end` past the vector is cut to its size, and a `begin` at or after `end` gives an empty
// string.
std::string encode(const std::vector<char32_t>& cps, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end && i < cps.size(); ++i) out += encode(cps[i]);
    return out;
}

size_t length(const std::string& text) {
    size_t n = 0;
    size_t i = 0;
    while (i < text.size()) {
        next(text, i);
        ++n;
    }
    return n;
}

std::vector<std::string> chars(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        next(text, i);
        // Copies the original bytes, so the pieces joined give back `text` even when it is
        // malformed; decode followed by encode would put EF BF BD there.
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::string truncate(const std::string& text, size_t count) {
    size_t i = 0;
    size_t n = 0;
    while (i < text.size() && n < count) {
        next(text, i);
        ++n;
    }
    return text.substr(0, i);
}

bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) ||  // radicals, CJK punctuation, kana, ideographs
           (c >= 0xAC00 && c <= 0xD7AF) ||  // hangul
           (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) ||  // vertical forms
           (c >= 0xFF00 && c <= 0xFFEF) ||  // full-width forms and punctuation
           (c >= 0x20000 && c <= 0x3FFFF);  // extension planes
}

// U+3000, the full-width space, also satisfies isCjk, so the order of the two tests matters to a
// caller. A newline is not a space here.
bool isSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

}  // namespace vd::utf8
