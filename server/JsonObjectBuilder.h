#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include <rapidjson/document.h>

class JsonArrayBuilder;

// Builds a reply object. Numbers are written as JSON strings by default because the client
// reads reply values as text; setNumber/setBool are for the few keys it reads otherwise.
// Setting a key again replaces its value.
class JsonObjectBuilder {
public:
    JsonObjectBuilder();
    JsonObjectBuilder(JsonObjectBuilder&&) noexcept = default;
    JsonObjectBuilder& operator=(JsonObjectBuilder&&) noexcept = default;

    JsonObjectBuilder& set(const std::string& key, const std::string& value);
    JsonObjectBuilder& set(const std::string& key, const char* value) { return set(key, std::string(value)); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonObjectBuilder& set(const std::string& key, T value) { return set(key, std::to_string(value)); }
    JsonObjectBuilder& set(const std::string& key, const JsonObjectBuilder& value);
    JsonObjectBuilder& set(const std::string& key, const JsonArrayBuilder& value);
    JsonObjectBuilder& setNumber(const std::string& key, int64_t value);
    JsonObjectBuilder& setBool(const std::string& key, bool value);

    bool has(const std::string& key) const;
    /// The text of a string member, "" when absent or not a string.
    std::string getString(const std::string& key) const;
    std::string toString() const;

    const rapidjson::Value& value() const { return m_doc; }

private:
    void put(const std::string& key, rapidjson::Value& v);
    rapidjson::Document m_doc;
};
