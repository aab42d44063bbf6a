#include "server/JsonText.h"

#include <charconv>
#include <cstring>

namespace {

// 0: as it is; 'u': \u00XX; anything else: backslash and that letter.
constexpr char kEscape[256] = {
    'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'b', 't', 'n', 'u', 'f', 'r', 'u', 'u',
    'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u',
    0,   0,   '"', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   '\\', 0,  0,   0,
};

constexpr uint64_t kEachByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether any of the eight bytes is a control byte, a quote or a backslash (the bytes
// kEscape marks): a byte below n shows as a high bit in (x - n) & ~x, a zero byte as one in
// (x - 1) & ~x. Exact for "any", which is all that is asked.
bool anyToEscape(uint64_t word) {
    const uint64_t quote = word ^ (kEachByte * '"');
    const uint64_t backslash = word ^ (kEachByte * '\\');
    return (((word - kEachByte * 0x20) & ~word) | ((quote - kEachByte) & ~quote) |
            ((backslash - kEachByte) & ~backslash)) &
           kHighBits;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool JsonText::isPlain(const char* text, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        if (anyToEscape(word)) return false;
    }
    for (; i < size; ++i)
        if (kEscape[static_cast<unsigned char>(text[i])]) return false;
    return true;
}

void JsonText::appendString(std::string& out, const char* text, size_t size) {
    if (isPlain(text, size)) {
        // The usual case, a short text with nothing to escape: one append.
        char quoted[kShortText + 2];
        if (size <= kShortText) {
            quoted[0] = '"';
            std::memcpy(quoted + 1, text, size);
            quoted[size + 1] = '"';
            out.append(quoted, size + 2);
        } else {
            out.reserve(out.size() + size + 2);
            out.push_back('"');
            out.append(text, size);
            out.push_back('"');
        }
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char e = kEscape[c];
        if (!e) continue;
        out.append(text + run, i - run);
        run = i + 1;
        out.push_back('\\');
        out.push_back(e);
        if (e == 'u') {
            out.append("00", 2);
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    out.append(text + run, size - run);
    out.push_back('"');
}

void JsonText::appendInteger(std::string& out, long long value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

void JsonText::appendInteger(std::string& out, unsigned long long value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

std::string JsonText::unescape(const char* json, size_t size) {
    std::string out;
    if (size < 2) return out;
    out.reserve(size - 2);
    for (size_t i = 1; i + 1 < size; ++i) {
        char c = json[i];
        if (c != '\\' || i + 2 >= size) {
            out.push_back(c);
            continue;
        }
        char e = json[++i];
        switch (e) {
            case 'b': out.push_back('\b'); break;
            case 't': out.push_back('\t'); break;
            case 'n': out.push_back('\n'); break;
            case 'f': out.push_back('\f'); break;
            case 'r': out.push_back('\r'); break;
            case 'u':
                // Only control bytes are written this way, as \u00XX.
                if (i + 4 < size && hexValue(json[i + 3]) >= 0 && hexValue(json[i + 4]) >= 0) {
                    out.push_back(static_cast<char>(hexValue(json[i + 3]) * 16 + hexValue(json[i + 4])));
                    i += 4;
                }
                break;
            default: out.push_back(e); break;
        }
    }
    return out;
}
