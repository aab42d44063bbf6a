/*
 * Reads a client's message, a loose form of JSON in which keys and values may be bare or in either
 * kind of quotes. parse walks the text once with a Cursor and sorts the top-level entries into
 * text fields and lists of flat records. Values stay text until getInt converts one. The getters
 * return references into the message, or to shared empty values for a missing key.
 */
#include "server/match/ClientMessage.h"

#include <cerrno>
#include <cstdlib>

namespace {

// get and list return references, so a missing key needs an object that outlives the call.
const std::string kEmpty;
const std::vector<ClientMessage::Record> kNoRecords;

// A reading position in a text it does not own; the text must outlive the cursor.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    void skipSpace() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r' ||
                                         m_text[m_pos] == '\n'))
            ++m_pos;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    // Skips space even when the character does not match but consumes nothing else, so callers can
    // try one character after another.
    bool take(char c) {
        skipSpace();
        if (peek() != c) return false;
        ++m_pos;
        return true;
    }

    // A quoted text. The client escapes quotes and backslashes with "\"; an older client
    // does not, so an unescaped quote closes the text only when a separator follows.
    bool quoted(std::string& out) {
        // The caller must have seen a quote at this position; the same kind has to close the text.
        const char q = m_text[m_pos++];
        out.clear();
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            // The character after a backslash is taken literally, so an escaped n gives the letter
            // n and not a line break.
            if (c == '\\' && m_pos < m_text.size()) {
                out += m_text[m_pos++];
                continue;
            }
            if (c == q) {
                // In 'it's ok'} the second quote is followed by an s and stays text, while the
                // third is followed by a brace and closes. The look ahead does not move the
                // position.
                size_t p = m_pos;
                while (p < m_text.size() && m_text[p] == ' ') ++p;
                if (p >= m_text.size() || m_text[p] == ',' || m_text[p] == '}' || m_text[p] == ']' ||
                    m_text[p] == ':')
                    return true;
            }
            out += c;
        }
        return false;
    }

    // A bare key or value: everything up to the next separator.
    bool bare(std::string& out) {
        // Inner spaces are kept and trailing ones dropped. An empty result gives false.
        size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != ',' && m_text[m_pos] != ':' && m_text[m_pos] != '}' &&
               m_text[m_pos] != ']')
            ++m_pos;
        out.assign(m_text.substr(start, m_pos - start));
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return !out.empty();
    }

    // An empty quoted text succeeds, while an empty bare one fails; parse relies on this
    // difference.
    bool scalar(std::string& out) {
        skipSpace();
        if (peek() == '\'' || peek() == '"') return quoted(out);
        return bare(out);
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

// Reads one flat record of a list, whose values are scalars only. Unlike at the top level, an
// empty bare value is an error here.
bool parseRecord(Cursor& in, ClientMessage::Record& out, std::string& error) {
    if (!in.take('{')) {
        error = "expected an object";
        return false;
    }
    if (in.take('}')) return true;
    // A comma must be followed by another key, so {a:1,} fails with "bad key".
    for (;;) {
        std::string key, value;
        if (!in.scalar(key)) {
            error = "bad key";
            return false;
        }
        if (!in.take(':')) {
            error = "expected ':' after " + key;
            return false;
        }
        if (!in.scalar(value)) {
            error = "bad value of " + key;
            return false;
        }
        out.emplace(key, value);
        if (in.take('}')) return true;
        if (!in.take(',')) {
            error = "expected ',' or '}'";
            return false;
        }
    }
}

}  // namespace

// Old content is cleared first. After a failure, out may hold the entries read so far, so use it
// only when true is returned.
bool ClientMessage::parse(std::string_view text, ClientMessage& out, std::string& error) {
    out.m_fields.clear();
    out.m_lists.clear();
    Cursor in(text);
    if (!in.take('{')) {
        error = "not an object";
        return false;
    }
    if (in.take('}')) return true;
    for (;;) {
        std::string key;
        if (!in.scalar(key)) {
            error = "bad key";
            return false;
        }
        if (!in.take(':')) {
            error = "expected ':' after " + key;
            return false;
        }
        in.skipSpace();
        // A bracket opens a list of records; plain values such as [1,2] are refused by
        // parseRecord.
        if (in.peek() == '[') {
            in.take('[');
            std::vector<Record> records;
            if (!in.take(']')) {
                for (;;) {
                    Record r;
                    if (!parseRecord(in, r, error)) return false;
                    records.push_back(std::move(r));
                    if (in.take(']')) break;
                    if (!in.take(',')) {
                        error = "expected ',' or ']' in " + key;
                        return false;
                    }
                }
            }
            // A later list under the same key replaces the earlier one.
            out.m_lists[key] = std::move(records);
        } else {
            std::string value;
            // A missing value is allowed at this level: {a:,b:2} stores a as an empty text. An
            // unclosed quote still fails, because the cursor then stands at the end.
            if (!in.scalar(value) && in.peek() != ',' && in.peek() != '}') {
                error = "bad value of " + key;
                return false;
            }
            out.m_fields.emplace(key, value);
        }
        if (in.take('}')) break;
        if (!in.take(',')) {
            error = "expected ',' or '}'";
            return false;
        }
    }
    in.skipSpace();
    if (!in.atEnd()) {
        error = "text after the object";
        return false;
    }
    return true;
}

// A missing key and an empty value look the same to the caller.
const std::string& ClientMessage::get(const std::string& key) const {
    auto it = m_fields.find(key);
    return it == m_fields.end() ? kEmpty : it->second;
}

const std::vector<ClientMessage::Record>& ClientMessage::list(const std::string& key) const {
    auto it = m_lists.find(key);
    return it == m_lists.end() ? kNoRecords : it->second;
}

// Accepts only digits with an optional leading minus; out is untouched on false.
bool ClientMessage::getInt(const std::string& key, long long& out) const {
    auto it = m_fields.find(key);
    if (it == m_fields.end() || it->second.empty()) return false;
    const std::string& s = it->second;
    size_t i = (s[0] == '-') ? 1 : 0;
    // A lone minus is refused. At most 18 digits always fit a long long, whose largest value has
    // 19, so the conversion below cannot overflow.
    if (i == s.size() || s.size() - i > 18) return false;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    out = std::strtoll(s.c_str(), nullptr, 10);
    return true;
}
