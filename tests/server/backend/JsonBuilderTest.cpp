#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "server/Json.h"

namespace {

// What the client's JSON reader gets back for the same document written the usual way.
std::string written(const rapidjson::Value& v) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string allBytes() {
    std::string s;
    for (int c = 0; c < 256; ++c) s.push_back(static_cast<char>(c));
    return s;
}

}  // namespace

TEST(JsonBuilder, StringsAreEscapedExactlyLikeTheStandardWriter) {
    std::vector<std::string> texts = {
        "", "plain", "床前明月光，疑是地上霜", "quote\" back\\slash /slash", std::string("nul\0in", 6),
        "\b\f\n\r\t\x01\x1f\x7f", "\xE2\x80\xA8 line separator, 😀 astral", "\xff\xfe invalid utf-8 \xC3", allBytes(),
    };
    // Text is scanned eight bytes at a time: one byte to escape at every place in and
    // around those blocks, next to bytes just outside the escaped ranges.
    for (char special : {'"', '\\', '\n', '\x1f', '\0'})
        for (size_t at = 0; at < 20; ++at) {
            std::string text(20, ' ');
            for (size_t i = 0; i < text.size(); ++i) text[i] = "!#[]\x20\x7f\x80\xff"[i % 8];
            text[at] = special;
            texts.push_back(text);
            texts.push_back(text.substr(0, at + 1));
        }
    for (const std::string& text : texts) {
        JsonObjectBuilder o;
        o.set(text, text);
        JsonArrayBuilder a;
        a.push(text);
        rapidjson::Document expected;
        expected.SetObject();
        rapidjson::Value k(text.data(), static_cast<rapidjson::SizeType>(text.size()), expected.GetAllocator());
        rapidjson::Value v(text.data(), static_cast<rapidjson::SizeType>(text.size()), expected.GetAllocator());
        expected.AddMember(k, v, expected.GetAllocator());
        EXPECT_EQ(o.toString(), written(expected)) << text;
        EXPECT_EQ(a.toString(), "[" + written(expected.MemberBegin()->value) + "]") << text;
        EXPECT_EQ(o.getString(text), text);
    }
    JsonObjectBuilder o;
    o.set("k", "a\"b\\c\n\x01\x1f 诗");
    EXPECT_EQ(o.toString(), "{\"k\":\"a\\\"b\\\\c\\n\\u0001\\u001F 诗\"}");
}

TEST(JsonBuilder, NestedRecordsNumbersAndReplacedKeys) {
    JsonObjectBuilder reply;
    reply.set("state", "success").set("n", 7).set("neg", int64_t{-42}).set("u", 18446744073709551615ull);
    reply.set("min", LLONG_MIN).setNumber("num", -9007199254740993LL).setBool("t", true).setBool("f", false);
    JsonArrayBuilder rows;
    for (int i = 1; i <= 2; ++i) {
        JsonObjectBuilder row;
        row.set("dan", i).set("name", i == 1 ? "童生" : "秀才");
        JsonArrayBuilder inner;
        inner.push(i).push("x");
        row.set("inner", inner);
        rows.push(row);
    }
    rows.push(JsonArrayBuilder()).push(JsonObjectBuilder());
    reply.set("pklist", rows).set("empty", JsonObjectBuilder()).set("none", JsonArrayBuilder());
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(reply.toString(),
              "{\"state\":\"success\",\"n\":\"7\",\"neg\":\"-42\",\"u\":\"18446744073709551615\","
              "\"min\":\"-9223372036854775808\",\"num\":-9007199254740993,\"t\":true,\"f\":false,"
              "\"pklist\":[{\"dan\":\"1\",\"name\":\"童生\",\"inner\":[\"1\",\"x\"]},"
              "{\"dan\":\"2\",\"name\":\"秀才\",\"inner\":[\"2\",\"x\"]},[],{}],\"empty\":{},\"none\":[]}");

    // Setting a key again keeps its place; the members after it must move with a value that
    // grew or shrank, and a replaced nested value must not leave the old text behind.
    reply.set("n", "a much longer value than before").set("state", JsonArrayBuilder().push("x"));
    reply.set("neg", "").setBool("u", true).set("pklist", 1);
    EXPECT_EQ(reply.toString(),
              "{\"state\":[\"x\"],\"n\":\"a much longer value than before\",\"neg\":\"\",\"u\":true,"
              "\"min\":\"-9223372036854775808\",\"num\":-9007199254740993,\"t\":true,\"f\":false,"
              "\"pklist\":\"1\",\"empty\":{},\"none\":[]}");
    EXPECT_TRUE(reply.has("none"));
    EXPECT_FALSE(reply.has("non"));
    EXPECT_EQ(reply.getString("n"), "a much longer value than before");
    EXPECT_EQ(reply.getString("u"), "");      // not a string
    EXPECT_EQ(reply.getString("absent"), "");

    rapidjson::Document parsed;
    const std::string text = reply.toString();
    parsed.Parse(text.c_str(), text.size());
    ASSERT_FALSE(parsed.HasParseError());
    EXPECT_EQ(written(parsed), text);

    // A builder nested into itself gets its own earlier text, as a copy would.
    JsonObjectBuilder self;
    self.set("a", 1);
    self.set("me", self);
    EXPECT_EQ(self.toString(), "{\"a\":\"1\",\"me\":{\"a\":\"1\"}}");
    // Taking the text gives what a copy would and leaves an empty builder that works on.
    EXPECT_EQ(std::move(self).toString(), "{\"a\":\"1\",\"me\":{\"a\":\"1\"}}");
    self.set("a", 2).set("a", 3);
    EXPECT_EQ(self.toString(), "{\"a\":\"3\"}");
    EXPECT_EQ(jsonError("bad \"x\""), "{\"state\":\"error\",\"msg\":\"bad \\\"x\\\"\"}");
    EXPECT_EQ(jsonState("nomoney"), "{\"state\":\"nomoney\"}");
}
