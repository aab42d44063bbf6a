#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include <rapidjson/document.h>

class JsonObjectBuilder;

// Builds a reply array (of records, usually); integers are pushed as text like everywhere.
class JsonArrayBuilder {
public:
    JsonArrayBuilder();
    JsonArrayBuilder(JsonArrayBuilder&&) noexcept = default;
    JsonArrayBuilder& operator=(JsonArrayBuilder&&) noexcept = default;

    JsonArrayBuilder& push(const std::string& value);
    JsonArrayBuilder& push(const char* value) { return push(std::string(value)); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonArrayBuilder& push(T value) { return push(std::to_string(value)); }
    JsonArrayBuilder& push(const JsonObjectBuilder& value);
    JsonArrayBuilder& push(const JsonArrayBuilder& value);

    size_t size() const { return m_doc.Size(); }
    std::string toString() const;

    const rapidjson::Value& value() const { return m_doc; }

private:
    rapidjson::Document m_doc;
};
