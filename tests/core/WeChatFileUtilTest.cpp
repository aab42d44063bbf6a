/*
 * Checks the WeChat file helpers: rewriting the size at the end of a head image URL, accepting ids
 * as file names, and creating a private folder. The first two are tables of plain strings; the
 * last works on a real temporary directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "core/WeChatFileUtil.h"

namespace {

// Whatever follows the last slash is replaced, so ".../abc/0" becomes ".../abc/96"; without a
// slash the whole text gives way to the size.
TEST(WeChatFileUtilTest, HeadImageUrlTakesTheAskedSize) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"http://wx.qlogo.cn/mmopen/abc/0", "http://wx.qlogo.cn/mmopen/abc/96"},
        {"http://wx.qlogo.cn/mmopen/abc/", "http://wx.qlogo.cn/mmopen/abc/96"},
        {"noslash", "96"},
        {"", "96"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WeChatFileUtil::getUserHeadImgUrl_Size(c.url, "96"), c.expected) << c.url;
    }
}

TEST(WeChatFileUtilTest, OnlyIdsThatAreOneFileNameAreSafe) {
    struct Case {
        std::string id;
        bool safe;
    };
    // The explicit length 3 keeps the NUL inside the id, where a bare literal would end at "a".
    // Length 64 is the longest accepted.
    const Case cases[] = {
        {"1024", true},          {"oAbC_9-x", true},   {"", false},
        {"../../etc/x", false},  {"a/b", false},       {"a\\b", false},
        {"..", false},           {".", false},         {std::string("a\0b", 3), false},
        {std::string(65, 'a'), false},                 {std::string(64, 'a'), true},
    };
    for (const Case& c : cases) EXPECT_EQ(WeChatFileUtil::isSafeFileId(c.id), c.safe) << c.id;
}

TEST(WeChatFileUtilTest, FolderIsCreatedOwnerOnly) {
    // mkdtemp writes the generated name into this array, so it must be writable.
    char pattern[] = "/tmp/vdwx-XXXXXX";
    const std::string base = mkdtemp(pattern);
    const std::string dir = base + "/WeChat";
    EXPECT_FALSE(WeChatFileUtil::isDirExists(dir));
    ASSERT_TRUE(WeChatFileUtil::createFolder(dir));
    struct stat info {};
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(WeChatFileUtil::createFolder(dir));  // already there: fine
    std::filesystem::remove_all(base);
}

}  // namespace
