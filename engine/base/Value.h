#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vd {

class Value;
using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;

/// A generic value: none, text, integer, float, double, boolean, list or map.
/// Copies are deep, so a value taken out of a container never aliases the original.
/// Conversions never throw: a value that cannot be read as the asked kind gives that
/// kind's zero ("" , 0, false, an empty list or map).
class Value {
public:
    enum class Type { None, String, Integer, Float, Double, Boolean, Vector, Map };

    Value() = default;
    Value(const char* text);
    Value(std::string text);
    Value(bool b);
    Value(int i) : m_data(static_cast<int64_t>(i)) {}
    /// Any other integer type; kept at full 64-bit width (asInt clamps, asInt64 does not).
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Value(T i) : m_data(static_cast<int64_t>(i)) {}
    Value(float f);
    Value(double d);
    Value(ValueVector list);
    Value(ValueMap map);

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    Type getType() const { return static_cast<Type>(m_data.index()); }
    bool isNull() const { return getType() == Type::None; }

    /// Text as stored; numbers as decimal text (shortest form that reads back the same);
    /// booleans as "true"/"false"; none, lists and maps as "".
    std::string asString() const;
    /// Text is read like atoi: leading blanks and a sign, then as many digits as there
    /// are ("12abc" gives 12, "abc" gives 0); out-of-range results clamp. Floats truncate.
    int asInt() const;
    int64_t asInt64() const;
    /// Text is read like atof but locale-independent: "1.5x" gives 1.5, "x" gives 0.
    float asFloat() const;
    double asDouble() const;
    /// Text: "", "0" and "false" are false, anything else true. Numbers: non-zero is true.
    bool asBool() const;

    /// The list held, or an empty list when this is not a list.
    const ValueVector& asValueVector() const;
    /// The list held; a value of another kind becomes an empty list first.
    ValueVector& asValueVector();
    const ValueMap& asValueMap() const;
    ValueMap& asValueMap();

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

private:
    // Lists and maps sit behind a pointer because they hold Values themselves.
    template <typename T>
    struct Boxed {
        std::unique_ptr<T> ptr;
    };

    std::variant<std::monostate, std::string, int64_t, float, double, bool, Boxed<ValueVector>,
                 Boxed<ValueMap>>
        m_data;
};

}  // namespace vd
