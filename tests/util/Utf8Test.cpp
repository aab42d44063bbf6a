#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/Utf8.h"

namespace {

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> chars;
};

// The client's labels and the servers' poem rules both cut text here: a malformed byte must
// neither swallow the characters after it nor vanish.
TEST(Utf8, CharsLengthAndTruncateAgree) {
    const Case cases[] = {
        {"empty", "", {}},
        {"ascii", "ab", {"a", "b"}},
        {"han and punctuation", "床前，月", {"床", "前", "，", "月"}},
        {"mixed widths", "a\xC3\xA9\xF0\x9F\x8C\x99", {"a", "\xC3\xA9", "\xF0\x9F\x8C\x99"}},
        {"stray continuation byte", "\x80" "月", {"\x80", "月"}},
        {"cut sequence at the end", "月\xE6\x9C", {"月", "\xE6", "\x9C"}},
        {"lead byte before ascii", "\xE6" "a", {"\xE6", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vd::utf8::chars(c.text), c.chars);
        EXPECT_EQ(vd::utf8::length(c.text), c.chars.size());
        std::string joined;
        for (const std::string& piece : c.chars) joined += piece;
        EXPECT_EQ(joined, c.text) << "every byte is kept";
        if (!c.chars.empty()) {
            EXPECT_EQ(vd::utf8::truncate(c.text, 1), c.chars.front());
        }
    }
}

}  // namespace
