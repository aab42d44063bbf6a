/*
 * Stores one value of a varying kind in a variant and converts it on request. The variant's index
 * is the kind, so the order of Type and of the variant's alternatives must stay the same. Each
 * conversion switches on that kind; text goes through the parsing helpers at the top, and the
 * narrower asInt and asFloat build on asInt64 and asDouble. Lists and maps live in heap boxes,
 * which copying duplicates and moving hands over.
 */
#include "engine/base/Value.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace vd {

namespace {

// The const accessors return references, so a value of another kind needs an empty container that
// outlives the call.
const ValueVector kEmptyVector;
const ValueMap kEmptyMap;

// Skips the blanks atoi/atof skip and an optional '+', which from_chars does not accept.
const char* skipLead(const char* p, const char* end) {
    while (p < end &&
           (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) {
        ++p;
    }
    // The '+' is skipped only if something other than '-' follows. "+5" reads as 5, but "+-5"
    // keeps its '+', which from_chars rejects, so the result is 0.
    if (p < end && *p == '+' && p + 1 < end && p[1] != '-') {
        ++p;
    }
    return p;
}

int64_t parseInt(const std::string& s) {
    const char* end = s.data() + s.size();
    const char* p = skipLead(s.data(), end);
    int64_t out = 0;
    auto [ptr, ec] = std::from_chars(p, end, out);
    // On overflow from_chars leaves out untouched, so the sign in the text picks the limit: twenty
    // nines give the largest int64_t, and the same with a leading '-' the smallest.
    if (ec == std::errc::result_out_of_range) {
        return (p < end && *p == '-') ? std::numeric_limits<int64_t>::min()
                                      : std::numeric_limits<int64_t>::max();
    }
    return ec == std::errc() ? out : 0;
}

double parseDouble(const std::string& s) {
    const char* end = s.data() + s.size();
    const char* p = skipLead(s.data(), end);
    double out = 0;
    auto [ptr, ec] = std::from_chars(p, end, out);
    if (ec == std::errc::result_out_of_range) {
        return (p < end && *p == '-') ? -HUGE_VAL : HUGE_VAL;
    }
    return ec == std::errc() ? out : 0.0;
}

// Float-to-integer casts are undefined outside the target range, so clamp first.
int64_t clampToInt64(double d) {
    // NaN fails both comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(d)) {
        return 0;
    }
    // The literal is 2^63 as a double, one more than the largest int64_t, which a double cannot
    // hold exactly. Hence >= and not >: 2^63 itself must not reach the cast.
    if (d >= 9.2233720368547758e18) {
        return std::numeric_limits<int64_t>::max();
    }
    if (d <= -9.2233720368547758e18) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(d);
}

// A template so that a float is formatted as a float: 0.1f gives "0.1", whereas widened to double
// it would give "0.10000000149011612".
template <typename F>
std::string shortestText(F f) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), f);
    return ec == std::errc() ? std::string(buf, ptr) : std::string();
}

}  // namespace

// Building a std::string from a null pointer is undefined, so null becomes empty text. The result
// is of kind String, not None.
Value::Value(const char* text) : m_data(std::string(text ? text : "")) {}
Value::Value(std::string text) : m_data(std::move(text)) {}
Value::Value(bool b) : m_data(b) {}
Value::Value(float f) : m_data(f) {}
Value::Value(double d) : m_data(d) {}
Value::Value(ValueVector list)
    : m_data(Boxed<ValueVector>{std::make_unique<ValueVector>(std::move(list))}) {}
Value::Value(ValueMap map) : m_data(Boxed<ValueMap>{std::make_unique<ValueMap>(std::move(map))}) {}

Value::Value(const Value& other) { *this = other; }

Value::Value(Value&& other) noexcept : m_data(std::move(other.m_data)) {
    // A moved-from variant keeps its index, so a list would still count as a list but with a null
    // box, which the non-const accessors dereference unchecked. Resetting to None keeps the rule
    // that a box is never null.
    other.m_data = std::monostate{};
}

Value& Value::operator=(const Value& other) {
    if (this == &other) {
        return *this;
    }
    // The boxes hold unique_ptrs, which makes the variant itself uncopyable, so each kind is
    // copied by hand. Copying a list or map copies its elements through this class again, which
    // makes the copy deep at every level.
    switch (other.getType()) {
        case Type::Vector:
            m_data = Boxed<ValueVector>{std::make_unique<ValueVector>(other.asValueVector())};
            break;
        case Type::Map:
            m_data = Boxed<ValueMap>{std::make_unique<ValueMap>(other.asValueMap())};
            break;
        case Type::None:
            m_data = std::monostate{};
            break;
        case Type::String:
            m_data = std::get<std::string>(other.m_data);
            break;
        case Type::Integer:
            m_data = std::get<int64_t>(other.m_data);
            break;
        case Type::Float:
            m_data = std::get<float>(other.m_data);
            break;
        case Type::Double:
            m_data = std::get<double>(other.m_data);
            break;
        case Type::Boolean:
            m_data = std::get<bool>(other.m_data);
            break;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        m_data = std::move(other.m_data);
        other.m_data = std::monostate{};
    }
    return *this;
}

Value::~Value() = default;

std::string Value::asString() const {
    switch (getType()) {
        case Type::String:
            return std::get<std::string>(m_data);
        case Type::Integer:
            return std::to_string(std::get<int64_t>(m_data));
        case Type::Float:
            return shortestText(std::get<float>(m_data));
        case Type::Double:
            return shortestText(std::get<double>(m_data));
        case Type::Boolean:
            return std::get<bool>(m_data) ? "true" : "false";
        default:
            return "";
    }
}

int64_t Value::asInt64() const {
    switch (getType()) {
        case Type::String:
            return parseInt(std::get<std::string>(m_data));
        case Type::Integer:
            return std::get<int64_t>(m_data);
        case Type::Float:
            return clampToInt64(std::get<float>(m_data));
        case Type::Double:
            return clampToInt64(std::get<double>(m_data));
        case Type::Boolean:
            return std::get<bool>(m_data) ? 1 : 0;
        default:
            return 0;
    }
}

int Value::asInt() const {
    int64_t v = asInt64();
    // Narrowing clamps instead of wrapping: 3000000000 gives INT_MAX.
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

double Value::asDouble() const {
    switch (getType()) {
        case Type::String:
            return parseDouble(std::get<std::string>(m_data));
        case Type::Integer:
            return static_cast<double>(std::get<int64_t>(m_data));
        case Type::Float:
            return std::get<float>(m_data);
        case Type::Double:
            return std::get<double>(m_data);
        case Type::Boolean:
            return std::get<bool>(m_data) ? 1.0 : 0.0;
        default:
            return 0.0;
    }
}

float Value::asFloat() const {
    if (getType() == Type::Float) {
        return std::get<float>(m_data);
    }
    return static_cast<float>(asDouble());
}

bool Value::asBool() const {
    switch (getType()) {
        case Type::String: {
            const auto& s = std::get<std::string>(m_data);
            // The match is exact, so "0.0", " 0" and "False" all count as true, although asInt
            // reads each of them as 0.
            return !(s.empty() || s == "0" || s == "false");
        }
        case Type::Integer:
            return std::get<int64_t>(m_data) != 0;
        case Type::Float:
            return std::get<float>(m_data) != 0.0f;
        case Type::Double:
            return std::get<double>(m_data) != 0.0;
        case Type::Boolean:
            return std::get<bool>(m_data);
        default:
            return false;
    }
}

const ValueVector& Value::asValueVector() const {
    if (auto* boxed = std::get_if<Boxed<ValueVector>>(&m_data); boxed && boxed->ptr) {
        return *boxed->ptr;
    }
    return kEmptyVector;
}

// Overload choice follows the constness of the object, not the use made of the result: merely
// reading through a non-const Value that holds text discards the text and leaves an empty list.
// Use a const reference to look without changing.
ValueVector& Value::asValueVector() {
    auto* boxed = std::get_if<Boxed<ValueVector>>(&m_data);
    if (!boxed) {
        m_data = Boxed<ValueVector>{std::make_unique<ValueVector>()};
        // The pointer fetched above was null, so it must be fetched again now that the box exists.
        boxed = std::get_if<Boxed<ValueVector>>(&m_data);
    }
    return *boxed->ptr;
}

const ValueMap& Value::asValueMap() const {
    if (auto* boxed = std::get_if<Boxed<ValueMap>>(&m_data); boxed && boxed->ptr) {
        return *boxed->ptr;
    }
    return kEmptyMap;
}

// Converts in the same way as the list version, so calling this on a list drops the list's
// elements.
ValueMap& Value::asValueMap() {
    auto* boxed = std::get_if<Boxed<ValueMap>>(&m_data);
    if (!boxed) {
        m_data = Boxed<ValueMap>{std::make_unique<ValueMap>()};
        boxed = std::get_if<Boxed<ValueMap>>(&m_data);
    }
    return *boxed->ptr;
}

bool Value::operator==(const Value& other) const {
    // Kinds are compared before contents, with no conversion between them: integer 1 differs from
    // double 1.0 and from text "1".
    if (getType() != other.getType()) {
        return false;
    }
    switch (getType()) {
        case Type::None:
            return true;
        case Type::String:
            return std::get<std::string>(m_data) == std::get<std::string>(other.m_data);
        case Type::Integer:
            return std::get<int64_t>(m_data) == std::get<int64_t>(other.m_data);
        case Type::Float:
            return std::get<float>(m_data) == std::get<float>(other.m_data);
        case Type::Double:
            return std::get<double>(m_data) == std::get<double>(other.m_data);
        case Type::Boolean:
            return std::get<bool>(m_data) == std::get<bool>(other.m_data);
        case Type::Vector:
            // Compares element by element in order, coming back to this operator for nested
            // values. Maps, being unordered, compare equal whatever order their keys were inserted
            // in.
            return asValueVector() == other.asValueVector();
        case Type::Map:
            return asValueMap() == other.asValueMap();
    }
    return false;
}

}  // namespace vd
