/*
 * Keeps an object as growing JSON text plus a list of offsets that mark each member's key, value
 * and end. Every setter calls beginMember(), appends the value and calls finishMember(), which
 * also resolves a key that was set before. Lookups search the offsets by hash and then by text,
 * with the m_seen bits as a quick test for keys that were never set. The closing brace is added
 * only on output, so members can still be appended after a copy is taken.
 */
#include "server/JsonObjectBuilder.h"

#include <charconv>
#include <cstring>

#include "server/JsonArrayBuilder.h"
#include "server/JsonText.h"

namespace {

// Runs over the key as written in the text, quotes and colon included. Equal hashes are not proof
// of equal keys, so callers compare the text as well.
uint32_t keyHash(const char* text, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
    return h;
}

}  // namespace

JsonObjectBuilder::JsonObjectBuilder() {
    // Most records are a few hundred bytes and members; one allocation each instead of several.
    m_text.reserve(240);
    m_text.push_back('{');
    m_members.reserve(16);
}

// Returns the text length before the comma, which is where finishMember() cuts if the key turns
// out to be a repeat. The member is recorded with end 0 until then, so nothing may look it up in
// between.
size_t JsonObjectBuilder::beginMember(const std::string& key) {
    const size_t mark = m_text.size();
    const bool comma = !m_members.empty();
    // The 4 spare bytes in the buffer are for the comma, two quotes and the colon.
    if (key.size() <= JsonText::kShortText && JsonText::isPlain(key.data(), key.size())) {
        // Keys are short literals: the separator, the quoted key and the colon in one append.
        char text[JsonText::kShortText + 4];
        size_t n = 0;
        if (comma) text[n++] = ',';
        text[n++] = '"';
        std::memcpy(text + n, key.data(), key.size());
        n += key.size();
        text[n++] = '"';
        text[n++] = ':';
        m_text.append(text, n);
    } else {
        if (comma) m_text.push_back(',');
        JsonText::appendString(m_text, key);
        m_text.push_back(':');
    }
    const size_t keyAt = mark + (comma ? 1 : 0);
    m_members.push_back({keyAt, m_text.size(), 0, keyHash(m_text.data() + keyAt, m_text.size() - keyAt)});
    return mark;
}

void JsonObjectBuilder::finishMember(size_t mark) {
    Member& added = m_members.back();
    added.end = m_text.size();
    // The low 8 bits of the hash choose one of 256 bits: hash 200 gives word 3, bit 8. A clear bit
    // proves the key is new and saves the scan; a set bit may come from another key, so the scan
    // below decides.
    uint64_t& word = m_seen[(added.hash >> 6) & 3];
    const uint64_t bit = uint64_t{1} << (added.hash & 63);
    if (!(word & bit)) {
        word |= bit;
        return;
    }
    const size_t keySize = added.value - added.key;
    const char* keyText = m_text.data() + added.key;
    for (size_t i = 0; i + 1 < m_members.size(); ++i) {
        Member& old = m_members[i];
        if (old.hash != added.hash || old.value - old.key != keySize ||
            m_text.compare(old.key, keySize, keyText, keySize) != 0)
            continue;
        // A key set again: the new value takes the old one's place and the appended copy goes.
        std::string value = m_text.substr(added.value, added.end - added.value);
        m_members.pop_back();
        m_text.resize(mark);
        const size_t oldSize = old.end - old.value;
        m_text.replace(old.value, oldSize, value);
        const size_t shift = value.size() - oldSize;  // wraps when shorter; the sums still come out right
        old.end = old.value + value.size();
        for (size_t j = i + 1; j < m_members.size(); ++j) {
            m_members[j].key += shift;
            m_members[j].value += shift;
            m_members[j].end += shift;
        }
        return;
    }
}

// Quotes the key the same way beginMember() does, so that hash and bytes match the stored form.
// The pointer returned is into m_members and lasts only until the next change.
const JsonObjectBuilder::Member* JsonObjectBuilder::find(const std::string& key) const {
    std::string quoted;
    JsonText::appendString(quoted, key);
    quoted.push_back(':');
    const uint32_t hash = keyHash(quoted.data(), quoted.size());
    if (!(m_seen[(hash >> 6) & 3] & (uint64_t{1} << (hash & 63)))) return nullptr;
    for (const Member& m : m_members)
        if (m.hash == hash && m.value - m.key == quoted.size() && m_text.compare(m.key, quoted.size(), quoted) == 0)
            return &m;
    return nullptr;
}

JsonObjectBuilder& JsonObjectBuilder::set(const std::string& key, const std::string& value) {
    const size_t mark = beginMember(key);
    JsonText::appendString(m_text, value);
    finishMember(mark);
    return *this;
}

// The longest value, -9223372036854775808, takes 20 characters, so with both quotes it needs 22 of
// the 24 bytes and to_chars cannot run out of room.
JsonObjectBuilder& JsonObjectBuilder::setIntegerText(const std::string& key, long long value) {
    char text[24];
    text[0] = '"';
    char* end = std::to_chars(text + 1, text + sizeof text - 1, value).ptr;
    *end++ = '"';
    const size_t mark = beginMember(key);
    m_text.append(text, static_cast<size_t>(end - text));
    finishMember(mark);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::setIntegerText(const std::string& key, unsigned long long value) {
    char text[24];
    text[0] = '"';
    char* end = std::to_chars(text + 1, text + sizeof text - 1, value).ptr;
    *end++ = '"';
    const size_t mark = beginMember(key);
    m_text.append(text, static_cast<size_t>(end - text));
    finishMember(mark);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::set(const std::string& key, const JsonObjectBuilder& value) {
    // The copy is taken before beginMember() writes the key into the text that would be read.
    if (&value == this) {
        const std::string copy = toString();
        const size_t mark = beginMember(key);
        m_text += copy;
        finishMember(mark);
        return *this;
    }
    const size_t mark = beginMember(key);
    value.appendTo(m_text);
    finishMember(mark);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::set(const std::string& key, const JsonArrayBuilder& value) {
    const size_t mark = beginMember(key);
    value.appendTo(m_text);
    finishMember(mark);
    return *this;
}

// Written as a bare JSON number, unlike setIntegerText(), so getString() returns "" for it.
JsonObjectBuilder& JsonObjectBuilder::setNumber(const std::string& key, int64_t value) {
    const size_t mark = beginMember(key);
    JsonText::appendInteger(m_text, static_cast<long long>(value));
    finishMember(mark);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::setBool(const std::string& key, bool value) {
    const size_t mark = beginMember(key);
    m_text += value ? "true" : "false";
    finishMember(mark);
    return *this;
}

bool JsonObjectBuilder::has(const std::string& key) const { return find(key) != nullptr; }

// Gives "" both for an absent key and for a value that is not quoted, such as a nested object or a
// boolean. Integers stored as text come back as their digits.
std::string JsonObjectBuilder::getString(const std::string& key) const {
    const Member* m = find(key);
    if (!m || m_text[m->value] != '"') return {};
    return JsonText::unescape(m_text.data() + m->value, m->end - m->value);
}

void JsonObjectBuilder::appendTo(std::string& out) const {
    out.append(m_text);
    out.push_back('}');
}

// Takes the buffer instead of copying it, then resets text, members and m_seen together. Leftover
// members would put a comma before the first new key, and leftover bits would cause needless
// scans.
std::string JsonObjectBuilder::toString() && {
    std::string out = std::move(m_text);
    out.push_back('}');
    m_text = "{";
    m_members.clear();
    for (uint64_t& word : m_seen) word = 0;
    return out;
}

std::string JsonObjectBuilder::toString() const& {
    std::string out;
    out.reserve(m_text.size() + 1);
    appendTo(out);
    return out;
}
