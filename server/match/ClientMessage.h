#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// One message body as the game client writes it: an object whose keys may be bare or quoted
// and whose values are single-quoted texts ("\" escapes the next character), with one level
// of arrays of such objects ("props"). The reader is tolerant: double quotes and bare values
// are taken too, and a quote inside a value that was not escaped ends the value only when a
// separator follows it.
class ClientMessage {
public:
    using Record = std::map<std::string, std::string>;

    /// False with a short reason when the text is not such an object.
    static bool parse(std::string_view text, ClientMessage& out, std::string& error);

    bool has(const std::string& key) const { return m_fields.count(key) != 0; }
    /// The text of `key`, "" when absent or when it holds a list.
    const std::string& get(const std::string& key) const;
    /// The records of a list value; empty when absent.
    const std::vector<Record>& list(const std::string& key) const;
    /// Strict decimal integer; false when absent or not a number.
    bool getInt(const std::string& key, long long& out) const;

    const std::string& type() const { return get("type"); }

private:
    std::map<std::string, std::string> m_fields;
    std::map<std::string, std::vector<Record>> m_lists;
};
