#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

class JsonObjectBuilder;

// Builds a reply array (of records, usually); integers are pushed as text like everywhere.
// Kept as JSON text like JsonObjectBuilder.
class JsonArrayBuilder {
public:
    JsonArrayBuilder();
    JsonArrayBuilder(JsonArrayBuilder&&) noexcept = default;
    JsonArrayBuilder& operator=(JsonArrayBuilder&&) noexcept = default;

    JsonArrayBuilder& push(const std::string& value);
    JsonArrayBuilder& push(const char* value) { return push(std::string(value)); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonArrayBuilder& push(T value) {
        if constexpr (std::is_signed_v<T>)
            return pushIntegerText(static_cast<long long>(value));
        else
            return pushIntegerText(static_cast<unsigned long long>(value));
    }
    JsonArrayBuilder& push(const JsonObjectBuilder& value);
    JsonArrayBuilder& push(const JsonArrayBuilder& value);

    size_t size() const { return m_size; }
    std::string toString() const;

private:
    friend class JsonObjectBuilder;
    JsonArrayBuilder& pushIntegerText(long long value);
    JsonArrayBuilder& pushIntegerText(unsigned long long value);
    void beginElement();
    void appendTo(std::string& out) const;

    std::string m_text;  // "[" and the elements, without the closing bracket
    size_t m_size = 0;
};
