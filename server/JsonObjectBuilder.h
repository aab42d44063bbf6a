#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

class JsonArrayBuilder;

// Builds a reply object. Numbers are written as JSON strings by default because the client
// reads reply values as text; setNumber/setBool are for the few keys it reads otherwise.
// Setting a key again replaces its value in place. The object is kept as its JSON text, so
// nesting one builder in another copies text and never re-encodes it.
class JsonObjectBuilder {
public:
    JsonObjectBuilder();
    JsonObjectBuilder(JsonObjectBuilder&&) noexcept = default;
    JsonObjectBuilder& operator=(JsonObjectBuilder&&) noexcept = default;

    JsonObjectBuilder& set(const std::string& key, const std::string& value);
    JsonObjectBuilder& set(const std::string& key, const char* value) { return set(key, std::string(value)); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonObjectBuilder& set(const std::string& key, T value) {
        if constexpr (std::is_signed_v<T>)
            return setIntegerText(key, static_cast<long long>(value));
        else
            return setIntegerText(key, static_cast<unsigned long long>(value));
    }
    JsonObjectBuilder& set(const std::string& key, const JsonObjectBuilder& value);
    JsonObjectBuilder& set(const std::string& key, const JsonArrayBuilder& value);
    JsonObjectBuilder& setNumber(const std::string& key, int64_t value);
    JsonObjectBuilder& setBool(const std::string& key, bool value);

    bool has(const std::string& key) const;
    /// The text of a string member, "" when absent or not a string.
    std::string getString(const std::string& key) const;
    std::string toString() const&;
    /// The same, taking the builder's text instead of copying it.
    std::string toString() &&;

private:
    friend class JsonArrayBuilder;
    // Offsets into m_text: the quoted key and colon span [key, value), the value [value, end).
    // `hash` of the key text spares comparing every earlier key on each set.
    struct Member {
        size_t key, value, end;
        uint32_t hash;
    };

    JsonObjectBuilder& setIntegerText(const std::string& key, long long value);
    JsonObjectBuilder& setIntegerText(const std::string& key, unsigned long long value);
    // Appends the member's key; finishMember then keeps it or moves the value to the old key.
    size_t beginMember(const std::string& key);
    void finishMember(size_t mark);
    const Member* find(const std::string& key) const;
    void appendTo(std::string& out) const;

    std::string m_text;  // "{" and the members, without the closing brace
    std::vector<Member> m_members;
    uint64_t m_seen[4] = {0, 0, 0, 0};  // one bit per key hash: most new keys skip the scan
};
