/*
 * Checks how a request body of `key=value` pairs joined by `&` is parsed, and how its fields are
 * read back. Bodies go through `FormBody::parse`, which fills a `FormBody` or an error text; the
 * tests then look at the type, the `logTime` token and the remaining fields. Tables drive the
 * parsing and integer cases, and each failure message carries its case's name or value.
 */
#include <gtest/gtest.h>

#include "server/FormBody.h"

namespace {

struct ParseCase {
    const char* name;
    std::string body;
    bool ok;
    std::string type;
    std::string field;  // checked field name
    std::string value;  // its expected decoded value
};

TEST(FormBody, ParsesTheEnvelope) {
    // The last body is exactly 20 bytes over the limit: the prefix `type=login&nickname=` is 20
    // bytes long and `kMaxBytes` filler bytes follow it.
    const ParseCase cases[] = {
        {"plain", "type=login&openid=abc&nickname=n&logTime123", true, "login", "openid", "abc"},
        {"negative token", "type=login&openid=abc&logTime-1482735112", true, "login", "openid", "abc"},
        {"token with equals", "type=diamoney&userid=t&logTime=99", true, "diamoney", "userid", "t"},
        {"four escapes decode", "type=addpoetry&title=a%25b%26c%3Dd%2Be", true, "addpoetry", "title", "a%b&c=d+e"},
        {"other percent stays", "type=addpoetry&title=100%20%zz", true, "addpoetry", "title", "100%20%zz"},
        {"type then userid field", "type=addProToUser&userid=tok&propid=3&logTime1", true, "addProToUser", "userid", "tok"},
        {"empty value kept", "type=addpoetry&title=&A=x", true, "addpoetry", "title", ""},
        {"utf8 value", "type=addpoetry&title=床前明月光", true, "addpoetry", "title", "床前明月光"},
        {"first occurrence wins", "type=t&a=1&a=2", true, "t", "a", "1"},
        {"missing type", "openid=abc&logTime1", false, "", "", ""},
        {"empty type", "type=&openid=abc", false, "", "", ""},
        {"field without equals", "type=login&openid", false, "", "", ""},
        {"field without name", "type=login&=x", false, "", "", ""},
        {"bad token number", "type=login&logTimeabc", false, "", "", ""},
        {"invalid utf8", std::string("type=login&nickname=\xC3\x28"), false, "", "", ""},
        {"overlong utf8", std::string("type=login&nickname=\xC0\xAF"), false, "", "", ""},
        {"surrogate utf8", std::string("type=login&nickname=\xED\xA0\x80"), false, "", "", ""},
        {"too large", "type=login&nickname=" + std::string(FormBody::kMaxBytes, 'x'), false, "", "", ""},
    };
    for (const auto& c : cases) {
        FormBody body;
        std::string error;
        bool ok = FormBody::parse(c.body, body, error);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.name;
            continue;
        }
        // A wrong rejection is already reported above, and `EXPECT_EQ` does not stop the loop, so
        // the field checks are skipped here.
        if (!ok) continue;
        EXPECT_EQ(body.type, c.type) << c.name;
        // `get` gives an empty string for an absent field too, so only `has` proves that `title=`
        // was kept.
        EXPECT_TRUE(body.has(c.field)) << c.name;
        EXPECT_EQ(body.get(c.field), c.value) << c.name;
    }
}

TEST(FormBody, KeepsTheTokenOutOfTheFields) {
    FormBody body;
    std::string error;
    ASSERT_TRUE(FormBody::parse("type=login&openid=a&logTime-42", body, error));
    EXPECT_EQ(body.logTime, "-42");
    EXPECT_FALSE(body.has("logTime-42"));
    // Only `openid` counts: the type and the token have members of their own.
    EXPECT_EQ(body.fields.size(), 1u);
}

TEST(FormBody, GetIntIsStrictDecimal) {
    const struct {
        std::string value;
        bool ok;
        int64_t expected;
    } cases[] = {
        {"0", true, 0},
        {"-15", true, -15},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"+3", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        FormBody body;
        std::string error;
        ASSERT_TRUE(FormBody::parse("type=t&n=" + c.value, body, error)) << c.value;
        // No case expects 7, so a `getInt` that returns true without writing its result is caught.
        int64_t out = 7;
        EXPECT_EQ(body.getInt("n", out), c.ok) << "'" << c.value << "'";
        if (c.ok) {
            EXPECT_EQ(out, c.expected) << c.value;
        }
    }
    FormBody body;
    std::string error;
    ASSERT_TRUE(FormBody::parse("type=t", body, error));
    int64_t out = 0;
    EXPECT_FALSE(body.getInt("absent", out));
    EXPECT_EQ(body.get("absent"), "");
}

}  // namespace
