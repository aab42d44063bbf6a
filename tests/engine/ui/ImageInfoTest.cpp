/*
 * Checks that image sizes are read from PNG headers, and how unusable files are handled. Names are
 * looked up through the search path, and both the results and the list of missing images are kept
 * in static state, so the fixture clears that state around each test. The header parser is also
 * tested directly on bytes in memory, where single bytes can be spoiled.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "engine/ui/ImageInfo.h"
#include "tests/engine/ui/UiTestSupport.h"

namespace {

using uitest::writePng;
using vd::ImageInfo;

class ImageInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vd-image-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        vd::FileUtils::destroyInstance();
        vd::FileUtils::getInstance()->addSearchPath(dir);
        // The cache outlives a test while the folder does not. Without clearing it, a name could
        // be answered with a result from an earlier folder.
        ImageInfo::clearCache();
    }
    void TearDown() override {
        ImageInfo::clearCache();
        vd::FileUtils::destroyInstance();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string dir;
};

TEST_F(ImageInfoTest, SizeComesFromTheHeader) {
    ASSERT_TRUE(writePng(dir + "/tiny.png", 7, 3));
    const vd::ImageSize s = ImageInfo::sizeOf("tiny.png");
    EXPECT_EQ(s.width, 7);
    EXPECT_EQ(s.height, 3);
    const vd::ImageSize abs = ImageInfo::sizeOf(dir + "/tiny.png");
    EXPECT_EQ(abs.width, 7);
    EXPECT_TRUE(ImageInfo::missingImages().empty());
}

TEST_F(ImageInfoTest, MissingOrBrokenImagesAreEmptyAndLoggedOnce) {
    { std::ofstream(dir + "/notpng.png") << "GIF89a this is not a png at all"; }
    { std::ofstream(dir + "/short.png", std::ios::binary) << "\x89PNG\r\n"; }
    testing::internal::CaptureStderr();
    // The second round asks for the same three names again. It must give the same zero sizes from
    // the remembered failures, adding neither a log line nor an entry to the missing list.
    for (int round = 0; round < 2; ++round) {
        for (const char* name : {"Images/none.png", "notpng.png", "short.png"}) {
            const vd::ImageSize s = ImageInfo::sizeOf(name);
            EXPECT_EQ(s.width, 0) << name;
            EXPECT_EQ(s.height, 0) << name;
        }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    const std::vector<std::string> expected{"Images/none.png", "notpng.png", "short.png"};
    EXPECT_EQ(ImageInfo::missingImages(), expected);
    for (const auto& name : expected) {
        // The search includes the quotation marks around the name, so it matches the name only
        // where the log quotes it in full.
        const auto first = log.find("\"" + name + "\"");
        ASSERT_NE(first, std::string::npos) << name;
        EXPECT_EQ(log.find("\"" + name + "\"", first + 1), std::string::npos) << name;
    }
}

TEST(PngHeader, RejectsCorruptHeaders) {
    // The 8-byte signature, the chunk length 13, the chunk type, then width and height with the
    // high byte first: 0, 0, 1, 0 is 256 and 0, 0, 0, 2 is 2.
    unsigned char good[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                              'I',  'H', 'D', 'R', 0,    0,    1,    0,    0, 0, 0, 2};
    vd::ImageSize s;
    ASSERT_TRUE(ImageInfo::parsePngHeader(good, sizeof good, s));
    EXPECT_EQ(s.width, 256);
    EXPECT_EQ(s.height, 2);

    struct Case {
        const char* name;
        size_t offset;
        unsigned char value;
    };
    // Each case spoils one byte of a fresh copy. Byte 23 is the low byte of the height, so
    // clearing it makes the height 0; byte 16 is the high byte of the width, and 0x80 there passes
    // the largest size PNG allows, 2^31 - 1.
    for (const Case& c :
         {Case{"bad signature", 1, 'X'}, Case{"first chunk not IHDR", 12, 'X'},
          Case{"zero height", 23, 0}, Case{"width above the format limit", 16, 0x80}}) {
        unsigned char bad[24];
        std::copy(good, good + 24, bad);
        bad[c.offset] = c.value;
        EXPECT_FALSE(ImageInfo::parsePngHeader(bad, sizeof bad, s)) << c.name;
    }
    // 20 bytes end right after the width, so the height can't be read.
    EXPECT_FALSE(ImageInfo::parsePngHeader(good, 20, s)) << "truncated";
}

}  // namespace
