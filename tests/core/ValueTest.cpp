/*
 * Checks how a Value converts, copies, moves and compares. The conversion tests run tables of
 * inputs and expected results through one loop, and the label or text printed on failure
 * identifies the row. The copy test changes nested containers through the references the accessors
 * return. Constness matters here: reading a container from a const Value leaves its kind alone,
 * while non-const access can change it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "engine/base/Value.h"

using vd::Value;
using vd::ValueMap;
using vd::ValueVector;

// Text is read up to the first character that cannot continue an integer, so "3.9" gives 3, and
// "+-5" gives 0 because only one sign is accepted.
TEST(ValueTest, IntConversionReadsLikeAtoiAndNeverOverflows) {
    struct Case {
        const char* name;
        Value value;
        int expected;
    };
    // The low 32 bits of 1 << 40 are zero, so a plain narrowing cast would give 0 instead of the
    // INT_MAX expected here.
    const Case cases[] = {
        {"digits", Value("12"), 12},
        {"trailing junk", Value("12abc"), 12},
        {"not a number", Value("abc"), 0},
        {"empty", Value(""), 0},
        {"blanks and sign", Value("  -7"), -7},
        {"plus sign", Value("+5"), 5},
        {"plus then minus", Value("+-5"), 0},
        {"decimal text", Value("3.9"), 3},
        {"too large text", Value("99999999999"), INT_MAX},
        {"too small text", Value("-99999999999"), INT_MIN},
        {"float truncates", Value(3.9f), 3},
        {"negative double truncates", Value(-3.9), -3},
        {"huge double clamps", Value(1e30), INT_MAX},
        {"nan", Value(std::nan("")), 0},
        {"wide integer clamps", Value(int64_t{1} << 40), INT_MAX},
        {"bool", Value(true), 1},
        {"none", Value(), 0},
        {"list", Value(ValueVector{Value(5)}), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.asInt(), c.expected) << c.name;
    }
    // The stored number stays whole; the clamp affects only what asInt returns.
    EXPECT_EQ(Value(int64_t{1} << 40).asInt64(), int64_t{1} << 40);
}

TEST(ValueTest, TextAndFloatConversions) {
    struct Case {
        Value value;
        std::string text;
        double number;
    };
    const Case cases[] = {
        {Value(42), "42", 42},
        {Value(-3), "-3", -3},
        {Value(0.5f), "0.5", 0.5},
        {Value(2.25), "2.25", 2.25},
        {Value(12345678901LL), "12345678901", 12345678901.0},
        {Value(true), "true", 1},
        {Value("1.5x"), "1.5x", 1.5},
        {Value(" 2.5"), " 2.5", 2.5},
        {Value("x"), "x", 0},
        {Value(), "", 0},
        {Value(ValueMap{{"a", Value(1)}}), "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.asString(), c.text) << c.text;
        EXPECT_DOUBLE_EQ(c.value.asDouble(), c.number) << c.text;
        // 12345678901 has no exact float, so the expected number is rounded the same way first.
        EXPECT_FLOAT_EQ(c.value.asFloat(), static_cast<float>(c.number)) << c.text;
    }
}

TEST(ValueTest, BoolConversion) {
    EXPECT_FALSE(Value("").asBool());
    EXPECT_FALSE(Value("0").asBool());
    EXPECT_FALSE(Value("false").asBool());
    EXPECT_TRUE(Value("1").asBool());
    // Read as a number this text would give 0, so text must not reach bool through asInt.
    EXPECT_TRUE(Value("yes").asBool());
    EXPECT_FALSE(Value(0).asBool());
    EXPECT_TRUE(Value(-1).asBool());
    EXPECT_FALSE(Value(0.0f).asBool());
    EXPECT_FALSE(Value().asBool());
}

TEST(ValueTest, CopiesAreDeep) {
    ValueMap record{{"propid", Value("7")}, {"tags", Value(ValueVector{Value("a")})}};
    Value original(ValueVector{Value(record)});

    Value copy = original;
    // One write replaces a map entry and the next grows an inner list; a copy sharing either level
    // would show them in original.
    copy.asValueVector()[0].asValueMap()["propid"] = Value("8");
    copy.asValueVector()[0].asValueMap()["tags"].asValueVector().push_back(Value("b"));

    const auto& kept = original.asValueVector()[0].asValueMap();
    EXPECT_EQ(kept.at("propid").asString(), "7");
    EXPECT_EQ(kept.at("tags").asValueVector().size(), 1u);
    EXPECT_NE(copy, original);

    Value assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    Value& same = assigned;
    assigned = same;  // self-assignment keeps the value
    EXPECT_EQ(assigned, original);
}

TEST(ValueTest, MovedFromValueIsNone) {
    Value list(ValueVector{Value(1), Value(2)});
    Value taken = std::move(list);
    EXPECT_EQ(taken.asValueVector().size(), 2u);
    // This check has to come before the next one, because non-const access can turn a Value into a
    // container.
    EXPECT_TRUE(list.isNull());  // NOLINT(bugprone-use-after-move): defined state is the point
    EXPECT_TRUE(list.asValueVector().empty());
}

TEST(ValueTest, ContainerAccessOnOtherKinds) {
    const Value text("abc");
    EXPECT_TRUE(text.asValueVector().empty());
    EXPECT_TRUE(text.asValueMap().empty());
    EXPECT_EQ(text.getType(), Value::Type::String);

    // Non-const access drops the text and starts an empty list, hence size 1 after one push.
    Value becomesList("abc");
    becomesList.asValueVector().push_back(Value(1));
    EXPECT_EQ(becomesList.getType(), Value::Type::Vector);
    EXPECT_EQ(becomesList.asValueVector().size(), 1u);

    Value becomesMap;
    becomesMap.asValueMap()["k"] = Value("v");
    EXPECT_EQ(becomesMap.getType(), Value::Type::Map);
}

TEST(ValueTest, EqualityNeedsSameKindAndContent) {
    EXPECT_EQ(Value("1"), Value(std::string("1")));
    EXPECT_NE(Value(1), Value("1"));
    // Numerically equal, yet float and double count as different kinds.
    EXPECT_NE(Value(1.0f), Value(1.0));
    EXPECT_EQ(Value(), Value());
    EXPECT_EQ(Value(ValueMap{{"a", Value(ValueVector{Value(1)})}}),
              Value(ValueMap{{"a", Value(ValueVector{Value(1)})}}));
    EXPECT_NE(Value(ValueMap{{"a", Value(1)}}), Value(ValueMap{{"a", Value(2)}}));
}
