/*
 * Loads layouts by name and from strings, then checks the widget trees or the errors that come
 * out. The fixture points the file search at the test layouts, a temporary folder of generated
 * images and the resource folder, in that order. Placement takes three steps: load the tree, give
 * the root a window size, then run LayoutPass over it. The remaining tests check that properties
 * survive loading, that a broken layout gives null and a single log line, and that an unknown key
 * is only logged.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/layout/LayoutLoader.h"
#include "engine/layout/LayoutPass.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/ImageInfo.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ProgressTimer.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextBMFont.h"
#include "engine/ui/WidgetLookup.h"

namespace {

using vd::findWidget;

// Writes an 8-bit grey image of w by h pixels, all of them zero, since only its size matters to
// the tests. Returns false if the file can't be opened or libpng reports an error.
bool writePng(const std::string& path, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back to this point, where
    // setjmp then returns non-zero and the cleanup branch runs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Grey at 8 bits takes one byte per pixel, so w bytes make a full row, and the same row serves
    // for every line.
    std::vector<png_byte> row(static_cast<size_t>(w), 0);
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// File search, image sizes and fonts live in process-wide state, so it is reset before each test
// and most of it again afterwards. Without that, one test could see the paths or cached sizes of
// another.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/vd-layout-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Tests run from the repository root; "res" is taken from there without the environment.
        if (!std::getenv("VERSEDUEL_RES_DIR"))
            setenv("VERSEDUEL_RES_DIR", (std::filesystem::current_path() / "res").c_str(), 0);
        // Drops search paths left by earlier tests. The environment variable is set before "res"
        // is added below, because the resource root is worked out from it at that time.
        vd::FileUtils::destroyInstance();
        auto* fu = vd::FileUtils::getInstance();
        fu->addSearchPath("tests/engine/layout/fixtures");
        // Comes before "res", so a generated image wins over one of the same name there.
        fu->addSearchPath(dir);
        fu->addSearchPath("res");
        // Each test has its own temporary folder, so sizes and fonts remembered from an earlier
        // one must not be reused.
        vd::ImageInfo::clearCache();
        vd::BitmapFont::clearCache();
        vd::FontMetrics::destroyInstance();
        // The dimensions are tied to the expectations: 200 x 80, 100 x 60 and 300 x 20 are also
        // the content sizes expected of spHeadRef, btnBuy and Slider1. Change them together.
        ASSERT_TRUE(writePng(dir + "/title.png", 200, 80));
        ASSERT_TRUE(writePng(dir + "/btn.png", 100, 60));
        ASSERT_TRUE(writePng(dir + "/bar.png", 300, 20));
    }
    void TearDown() override {
        vd::ImageInfo::clearCache();
        vd::BitmapFont::clearCache();
        vd::FileUtils::destroyInstance();
        // Deletes the folder with all its images; the quotes keep the path a single word for the
        // shell.
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Has no trailing slash, so file names are joined to it with one.
    std::string dir;
};

TEST_F(LayoutTest, RelativePlacementFollowsTheWindowSize) {
    struct Expect {
        const char* name;
        vd::Vec2 position;
    };
    struct Case {
        vd::Size window;
        std::vector<Expect> nodes;
        vd::Size panel;
    };
    // Two window sizes show which values scale and which are fixed. The y of spTitle is the height
    // less a margin of 20 and a further 40, so 1136 gives 1076 and 1334 gives 1274. ImageRef stays
    // at a quarter of the width, 160 and then 187.5, while the x of TextMoney1 is 33 in both.
    const Case cases[] = {
        {{640, 1136},
         {{"spTitle", {320, 1136 - 20 - 40}},
          {"btnBack", {10 + 50, 1136 - 10 - 30}},
          {"btnClose", {640, 0}},
          {"TextMoney1", {33, 284}},
          {"ImageRef", {160, 284}}},
         {640, 568}},
        {{750, 1334},
         {{"spTitle", {375, 1334 - 20 - 40}},
          {"btnBack", {60, 1334 - 40}},
          {"btnClose", {750, 0}},
          {"TextMoney1", {33, 333.5f}},
          {"ImageRef", {187.5f, 333.5f}}},
         {750, 667}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width);
        // Loaded afresh for each window, so nothing placed for the first size carries over to the
        // second.
        auto root = vd::LayoutLoader::load("PlacementLayer");
        ASSERT_NE(root, nullptr);
        // The size must be set before the pass, which works out relative positions and sizes from
        // it.
        root->setContentSize(c.window);
        vd::LayoutPass::apply(root.get());
        for (const Expect& e : c.nodes) {
            auto* w = findWidget<vd::Widget>(root.get(), e.name);
            EXPECT_FLOAT_EQ(w->getPositionX(), e.position.x) << e.name;
            EXPECT_FLOAT_EQ(w->getPositionY(), e.position.y) << e.name;
        }
        auto* panel = findWidget<vd::Panel>(root.get(), "Panel1");
        // The panel takes the full width and half the height of the window: 1136 gives 568 and
        // 1334 gives 667.
        EXPECT_EQ(panel->getContentSize(), c.panel);
        EXPECT_FLOAT_EQ(panel->getPositionY(), 100.0f) << "an absolute y stays";
    }
}

TEST_F(LayoutTest, EveryKindKeepsItsProperties) {
    auto root = vd::LayoutLoader::load("AllKinds");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<vd::Panel*>(root.get()), nullptr) << "Layer is a panel";

    auto* group = findWidget<vd::Widget>(root.get(), "group");
    EXPECT_EQ(group->getPosition(), vd::Vec2(5, 6));
    EXPECT_EQ(group->getLocalZOrder(), 3);
    EXPECT_EQ(group->getTag(), 12);
    EXPECT_FALSE(group->isVisible());
    EXPECT_EQ(group->getOpacity(), 128);
    EXPECT_FLOAT_EQ(group->getRotation(), 90.0f);
    EXPECT_EQ(group->getColor(), vd::Color3B(10, 20, 30));
    EXPECT_EQ(group->getAnchorPoint(), vd::Vec2(0, 0));

    auto* buy = findWidget<vd::Button>(root.get(), "btnBuy");
    EXPECT_EQ(buy->getPressedTexture(), "btnSel.png");
    // The disabled image is the current one because the layout turns the button off; the pressed
    // image is still stored beside it.
    EXPECT_EQ(buy->getCurrentTexture(), "btnDis.png");
    // Content size leaves out the scale, so it stays 100 x 60 although the button is scaled by 0.9
    // and 0.8.
    EXPECT_EQ(buy->getContentSize(), vd::Size(100, 60));
    EXPECT_FLOAT_EQ(buy->getScaleX(), 0.9f);
    EXPECT_FLOAT_EQ(buy->getScaleY(), 0.8f);
    EXPECT_EQ(buy->getTitleText(), "购买");
    EXPECT_FLOAT_EQ(buy->getTitleFontSize(), 24.0f);
    EXPECT_FALSE(buy->isEnabled());
    EXPECT_EQ(buy->getAnchorPoint(), vd::Vec2(0.5f, 0.5f));

    auto* cat = findWidget<vd::Text>(root.get(), "TextCat");
    EXPECT_EQ(cat->getTextColor(), vd::Color3B(58, 13, 13));
    EXPECT_EQ(cat->getTextHorizontalAlignment(), vd::TextHAlignment::Center);
    EXPECT_EQ(cat->getTextVerticalAlignment(), vd::TextVAlignment::Bottom);
    // The width has to match what the font measures for this string at size 26, whereas TextTitle
    // below has a round 300 x 80.
    EXPECT_FLOAT_EQ(cat->getContentSize().width,
                    vd::FontMetrics::getInstance()->measureWidth("simhei.ttf", "诗词", 26));
    EXPECT_EQ(findWidget<vd::Text>(root.get(), "TextTitle")->getContentSize(), vd::Size(300, 80));

    auto* sub = findWidget<vd::ImageView>(root.get(), "ImageSub");
    EXPECT_TRUE(sub->isScale9Enabled());
    EXPECT_EQ(sub->getContentSize(), vd::Size(480, 120));
    auto* head = findWidget<vd::Sprite>(root.get(), "spHeadRef");
    EXPECT_EQ(head->getContentSize(), vd::Size(200, 80));
    EXPECT_EQ(head->getAnchorPoint(), vd::Vec2(0, 1));

    auto* slider = findWidget<vd::Slider>(root.get(), "Slider1");
    EXPECT_EQ(slider->getPercent(), 40);
    EXPECT_EQ(slider->getContentSize(), vd::Size(300, 20));

    auto* edit = findWidget<vd::EditBox>(root.get(), "EditTitle");
    EXPECT_EQ(edit->getContentSize(), vd::Size(480, 120));
    EXPECT_EQ(edit->getMaxLength(), 4);
    // The limit counts characters and not bytes: these four take twelve bytes in UTF-8.
    EXPECT_EQ(edit->getText(), "床前明月") << "the layout text is cut to the maximum length";
    EXPECT_EQ(edit->getInputMode(), vd::EditBox::InputMode::SingleLine);
    EXPECT_EQ(edit->getReturnType(), vd::EditBox::KeyboardReturnType::Done);
    EXPECT_EQ(edit->getTextHorizontalAlignment(), vd::TextHAlignment::Center);
    EXPECT_EQ(edit->getPlaceholderFontColor(), vd::Color3B(192, 97, 101));
    EXPECT_EQ(edit->getFontColor(), vd::Color3B(0, 0, 0));

    auto* list = findWidget<vd::ScrollView>(root.get(), "ScrollView1");
    EXPECT_EQ(list->getInnerContainerSize(), vd::Size(570, 650));
    auto* bgRef = findWidget<vd::Sprite>(root.get(), "spBgRef");
    // Children of a scroll view hang under its inner container, so the parent is not the scroll
    // view itself.
    EXPECT_EQ(bgRef->getParent(), list->getInnerContainer());

    auto* digits = findWidget<vd::TextBMFont>(root.get(), "BFAnsTime");
    EXPECT_EQ(digits->getContentSize(), vd::Size(22 + 24, 40));
    EXPECT_EQ(digits->getFont()->getPageImage(), "digits.png");

    auto* act = findWidget<vd::LoadingBar>(root.get(), "barAct");
    EXPECT_FLOAT_EQ(act->getPercent(), 100.0f);
    EXPECT_EQ(act->getDirection(), vd::LoadingBar::Direction::Right);
    auto* score = findWidget<vd::ProgressTimer>(root.get(), "proScore");
    EXPECT_EQ(score->getType(), vd::ProgressTimer::Type::Bar);
    EXPECT_EQ(score->getBarRect(), vd::Rect(0, 0, 300, 6));
}

TEST_F(LayoutTest, BrokenLayoutsGiveNullAndOneClearLine) {
    struct Case {
        const char* name;
        std::string json;
        // A piece of the message that must appear in the log; the rest of the line is free to
        // change.
        const char* logged;
    };
    // Paths in the messages use a node's name, or its kind if it has none. The unnamed root panel
    // therefore gives "/Panel" in "/Panel/Panel1/g", while a root named "sp" gives "/sp".
    const Case cases[] = {
        {"not json", "{ \"kind\": \"Panel\", ", "not valid JSON"},
        {"root not an object", "[1, 2]", "must be a JSON object"},
        {"no kind", "{ \"name\": \"root\" }", "needs a \"kind\""},
        {"unknown kind deep down",
         "{ \"kind\": \"Panel\", \"children\": [ { \"kind\": \"Panel\", \"name\": \"Panel1\", "
         "\"children\": [ { \"kind\": \"Gauge\", \"name\": \"g\" } ] } ] }",
         "unknown kind \"Gauge\" at /Panel/Panel1/g"},
        {"number given as text", "{ \"kind\": \"Sprite\", \"name\": \"sp\", \"x\": \"12\" }",
         "\"x\" must be a number at /sp"},
        {"bad size", "{ \"kind\": \"Panel\", \"size\": [640] }",
         "\"size\" must be an array of 2 numbers"},
        {"bad alignment value", "{ \"kind\": \"Text\", \"hAlign\": \"middle\" }",
         "unknown value \"middle\""},
        {"children not an array", "{ \"kind\": \"Panel\", \"children\": {} }",
         "\"children\" must be an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture covers the load alone, so the line count below sees nothing else. It has to be
        // ended by GetCapturedStderr before the next case starts a new one.
        testing::internal::CaptureStderr();
        auto root = vd::LayoutLoader::loadFromString(c.json, "Broken");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(root, nullptr);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // One newline means one report. The unknown kind sits two levels below the root, and the
        // levels above it must not log the failure again.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }

    testing::internal::CaptureStderr();
    // A missing layout fails in the same way as a broken one: null, with the name in the log.
    EXPECT_EQ(vd::LayoutLoader::load("NoSuchLayer"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("layout \"NoSuchLayer\" not found"),
              std::string::npos);
}

TEST_F(LayoutTest, UnknownKeysAreLoggedButLoad) {
    testing::internal::CaptureStderr();
    // The key is misspelt on purpose. Unlike a value of the wrong type, it does not stop the node
    // from loading.
    auto root = vd::LayoutLoader::loadFromString(
        "{ \"kind\": \"Sprite\", \"name\": \"sp\", \"imgae\": \"x.png\" }", "Typo");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(log.find("unknown key \"imgae\""), std::string::npos) << log;
}

}  // namespace
