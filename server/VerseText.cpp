/*
 * Turns verse text into its comparable form in two passes: OpenCC converts the characters, then a
 * code point walk drops punctuation. The walk is shared with the removal of bracketed notes, and
 * both copy the original bytes of what they keep, never re-encoding them. Only the conversion
 * needs an instance; the other helpers are static and work without OpenCC's data.
 */
#include "server/VerseText.h"

#include <opencc/opencc.h>

namespace {

opencc_t handle(void* p) { return static_cast<opencc_t>(p); }

// Decodes the code point at `i` and moves past it; invalid bytes come out one at a time.
char32_t next(const std::string& s, size_t& i) {
    const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    const char32_t c = b(i);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence that would run past the end counts as a single byte, so the reads below stay
    // inside the string.
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // Each continuation byte adds six bits: E3 80 82 starts as 3, becomes 0xC0, then 0x3002, the
    // full stop 。.
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    i += len;
    return cp;
}

}  // namespace

VerseText::VerseText() {
    opencc_t h = opencc_open(OPENCC_DEFAULT_CONFIG_TRAD_TO_SIMP);
    // OpenCC reports failure as -1, not null. Leaving m_converter null here is what ok(),
    // toSimplified and the destructor test.
    if (h == reinterpret_cast<opencc_t>(-1)) {
        const char* why = opencc_error();
        m_error = std::string("cannot load OpenCC t2s: ") + (why ? why : "unknown error");
        return;
    }
    m_converter = h;
}

VerseText::~VerseText() {
    if (m_converter) opencc_close(handle(m_converter));
}

VerseText& VerseText::forThisThread() {
    thread_local VerseText instance;
    return instance;
}

std::string VerseText::toSimplified(const std::string& text) const {
    if (!m_converter || text.empty()) return text;
    char* out = opencc_convert_utf8(handle(m_converter), text.data(), text.size());
    if (!out) return text;
    std::string result(out);
    opencc_convert_utf8_free(out);
    return result;
}

std::string VerseText::normalise(const std::string& text) const { return stripPunctuation(toSimplified(text)); }

bool VerseText::isPunctuation(char32_t cp) {
    if (cp < 0x80) return !((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'));
    return cp == 0xA0 || cp == 0xB7 ||                 // no-break space, middle dot
           (cp >= 0x2000 && cp <= 0x206F) ||           // general punctuation, dashes, spaces
           (cp >= 0x3000 && cp <= 0x303F) ||           // ideographic space, 。、「」《》…
           (cp >= 0xFE10 && cp <= 0xFE1F) ||           // vertical forms
           (cp >= 0xFE30 && cp <= 0xFE6F) ||           // compatibility and small forms
           (cp >= 0xFF01 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20) ||
           (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65) ||
           cp == 0x30FB;                               // katakana middle dot, used in titles
}

std::string VerseText::stripPunctuation(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        // next moves i on, so start to i spans exactly the bytes of this character.
        if (!isPunctuation(next(text, i))) out.append(text, start, i - start);
    }
    return out;
}

std::string VerseText::withoutNotes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One depth serves all bracket kinds, so "a(b[c]d)e" gives "ae". A stray closing bracket is
    // dropped without going below zero, and an unclosed opening one drops the rest of the text.
    int depth = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const char32_t cp = next(text, i);
        if (cp == U'（' || cp == U'(' || cp == U'【' || cp == U'[') {
            ++depth;
        } else if (cp == U'）' || cp == U')' || cp == U'】' || cp == U']') {
            if (depth > 0) --depth;
        } else if (depth == 0) {
            out.append(text, start, i - start);
        }
    }
    return out;
}
