/*
 * Draws small scenes and checks the resulting pixels, covering transforms, widget states, text,
 * clipping, scrolling and progress bars. A test places nodes at known design coordinates, renders,
 * and reads points chosen so that a plausible mistake (wrong order, stretched caps, a sweep the
 * other way) would change their colour. The text tests scan the frame for bright pixels instead
 * and compare the bounds of that ink with computed widths. A loop that draws one case after
 * another empties the scene first each time.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/render/Renderer.h"
#include "engine/render/TextPainter.h"
#include "engine/ui/Button.h"
#include "engine/ui/ClippingNode.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/ProgressTimer.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextBMFont.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace rendertest;

namespace {

const vd::Color4F kRedF{1, 0, 0, 1};
const vd::Color4F kBlueF{0, 0, 1, 1};
const vd::Color4F kWhiteF{1, 1, 1, 1};

// One point per degree. At radius 42 the middle of a chord falls short of the true circle by 42 x
// (1 - cos 0.5°), less than 0.002 px, so the polygon can stand in for a circle.
std::vector<vd::Vec2> circle(float radius) {
    std::vector<vd::Vec2> v;
    for (int i = 0; i < 360; ++i) {
        const float a = static_cast<float>(i) * 3.14159265f / 180.0f;
        v.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return v;
}

}  // namespace

using RendererTest = RenderTest;

TEST_F(RendererTest, DesignSpaceHasYUpAndLaterSiblingsAndHigherZDrawOnTop) {
    m_scene->addChild(square(10, 10, 20, kRedF));  // lower-left corner of the screen
    auto low = square(300, 500, 40, kRedF);
    auto high = square(320, 520, 40, kBlueF);
    // The two squares share x 320 to 340 and y 520 to 540, so (330, 530) shows which one is on
    // top. Adding the higher one first makes sure z-order decides, not the order of adding.
    m_scene->addChild(high, 1);
    m_scene->addChild(low, 0);  // added later, but below by z-order
    render();
    EXPECT_PIXEL(at(15, 15), kRed);
    EXPECT_PIXEL(m_frame.pixel(15, 1136 - 16), kRed);  // bottom rows of the image
    EXPECT_PIXEL(at(330, 530), kBlue);
    EXPECT_PIXEL(at(305, 505), kRed);
    EXPECT_PIXEL(at(200, 200), kBlack);
}

TEST_F(RendererTest, TransformsAndInheritedOpacityAndVisibility) {
    // Rotated 90 degrees clockwise about its origin: a 100 x 10 bar becomes a 10 x 100 one
    // hanging down from the origin.
    auto bar = vd::DrawNode::create();
    // Clockwise by 90 degrees takes (x, y) to (y, -x), so the bar ends up over x 100 to 110 and y
    // 700 to 800. The point (105, 750) lies there and would be empty without the rotation.
    bar->drawSolidPoly({{0, 0}, {100, 0}, {100, 10}, {0, 10}}, kWhiteF);
    bar->setPosition(100, 800);
    bar->setRotation(90);
    m_scene->addChild(bar);

    // Half-opaque parent that passes its opacity down: the child is drawn at half strength.
    auto parent = vd::Node::create();
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    parent->addChild(square(0, 0, 20, kWhiteF));
    parent->setPosition(300, 300);
    m_scene->addChild(parent);

    // Scaled by 2 about its anchor-less origin.
    auto scaled = square(400, 100, 10, kWhiteF);
    // From 400..410 by 100..110 the square grows to 400..420 by 100..120, so (418, 118) is lit by
    // the scaling alone.
    scaled->setScale(2);
    m_scene->addChild(scaled);

    auto hiddenParent = vd::Node::create();
    hiddenParent->setVisible(false);
    hiddenParent->addChild(square(500, 500, 20, kWhiteF));
    m_scene->addChild(hiddenParent);

    // A flip at 90 degrees squashes the node flat; it must not break later drawing.
    auto flat = square(50, 50, 30, kWhiteF);
    // Zero width gives a matrix with no inverse. In cairo that puts the context into an error
    // state that sticks and silences later drawing, so the blue square, drawn afterwards through
    // its z-order of 5, has to appear.
    flat->setFlipYAngle(90);
    m_scene->addChild(flat);
    m_scene->addChild(square(200, 50, 10, kBlueF), 5);
    render();

    EXPECT_PIXEL(at(105, 750), (vd::Rgba{255, 255, 255, 255}));
    EXPECT_PIXEL(at(150, 795), kBlack);
    EXPECT_PIXEL(at(310, 310), (vd::Rgba{128, 128, 128, 255}));
    EXPECT_PIXEL(at(418, 118), (vd::Rgba{255, 255, 255, 255}));
    EXPECT_PIXEL(at(510, 510), kBlack);
    EXPECT_PIXEL(at(65, 65), kBlack);
    EXPECT_PIXEL(at(205, 55), kBlue);
}

TEST_F(RendererTest, ButtonShowsTheImageOfItsState) {
    const std::string normal = solid("n.png", 40, 40, kRed);
    const std::string pressed = solid("p.png", 40, 40, kGreen);
    const std::string disabled = solid("d.png", 40, 40, kBlue);
    auto button = vd::Button::create(normal, pressed, disabled);
    button->setPosition(320, 568);
    m_scene->addChild(button);
    vd::Director::getInstance()->runWithScene(m_scene);

    render();
    EXPECT_PIXEL(at(320, 568), kRed);
    ASSERT_TRUE(button->handleTouchBegan({320, 568}));
    render();
    EXPECT_PIXEL(at(320, 568), kGreen);
    // The touch is ended before the button is disabled, so blue follows from the disabled state
    // with no press still going on.
    button->handleTouchCancelled();
    button->setEnabled(false);
    render();
    EXPECT_PIXEL(at(320, 568), kBlue);
}

TEST_F(RendererTest, NinePatchKeepsItsCapsAndStretchesTheMiddle) {
    // 30 x 30: a 10-pixel red frame around a green middle.
    const std::string path = image("nine.png", 30, 30, [](int x, int y) {
        const bool edge = x < 10 || x >= 20 || y < 10 || y >= 20;
        return edge ? kRed : kGreen;
    });
    auto view = vd::ImageView::create(path);
    view->setScale9Enabled(true);
    // The middle starts at (10, 10) and is 10 x 10, leaving 10-pixel caps on the four sides.
    // Stretched as a whole to 200 x 100, the frame would be about 67 wide at the sides and 33 high
    // at the top, so (112, 150) and (200, 188) would be red; with kept caps they are green.
    view->setCapInsets(vd::Rect(10, 10, 10, 10));
    view->setContentSize(vd::Size(200, 100));
    view->setAnchorPoint({0, 0});
    view->setPosition(100, 100);
    m_scene->addChild(view);
    render();
    EXPECT_PIXEL(at(105, 150), kRed);    // left cap
    EXPECT_PIXEL(at(112, 150), kGreen);  // the cap stays 10 wide
    EXPECT_PIXEL(at(200, 150), kGreen);
    EXPECT_PIXEL(at(295, 150), kRed);    // right cap
    EXPECT_PIXEL(at(200, 195), kRed);    // top cap
    EXPECT_PIXEL(at(200, 188), kGreen);
}

TEST_F(RendererTest, TextIsDrawnAsWideAsItIsMeasured) {
    struct Case {
        const char* font;
        float size;
        const char* text;
    };
    // CJK, Latin with kerning pairs, a Latin face lacking CJK (falls back), the brush face.
    const Case cases[] = {
        {"simhei.ttf", 26, "床前明月光，疑是地上霜。"},
        {"Arial", 30, "AVATAR Wave To You"},
        {"Arial", 24, "得分 Score 99"},
        {"STXINGKA.ttf", 32, "举头望明月"},
        {"no-such-font.ttf", 20, "默认字体"},
    };
    auto* metrics = vd::FontMetrics::getInstance();
    auto* painter = vd::TextPainter::getInstance();
    for (const Case& c : cases) {
        // Two separate classes work out the width, and they take their arguments in different
        // orders: font, size, text for the painter and font, text, size for the metrics. They have
        // to agree within 0.01 px, also where glyphs come from a fallback font.
        EXPECT_NEAR(painter->lineWidth(c.font, c.size, c.text), metrics->measureWidth(c.font, c.text, c.size),
                    0.01f)
            << c.font << " " << c.text;
    }

    // The ink of a left-aligned line lies within the measured box.
    auto text = vd::Text::create("一二三四五", "simhei.ttf", 40);
    text->setAnchorPoint({0, 0});
    text->setPosition(100, 600);
    text->setTextColor(vd::Color3B::white());
    m_scene->addChild(text);
    render();
    const float width = metrics->measureWidth("simhei.ttf", "一二三四五", 40);
    int minX = 10000, maxX = -1;
    for (int y = 0; y < 1136; ++y)
        for (int x = 0; x < 640; ++x)
            if (m_frame.pixel(x, y).r > 100) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    ASSERT_GE(maxX, 0) << "no text was drawn";
    EXPECT_GE(minX, 100);
    EXPECT_LE(maxX, 100 + static_cast<int>(width));
    // Guards against text that is drawn too narrow or partly missing, which the two bounds above
    // would let through.
    EXPECT_GT(maxX - minX, width * 0.8f);
}

TEST_F(RendererTest, TextAlignsInsideItsArea) {
    struct Case {
        vd::TextHAlignment align;
        float inkCentre;  // expected centre of the ink, design x
    };
    // The area spans x 100 to 500. For a glyph 40 wide the expected centres are 120, 300 and 480,
    // far enough apart for the tolerance of 4 to tell them.
    const float w = vd::FontMetrics::getInstance()->measureWidth("simhei.ttf", "中", 40);
    const Case cases[] = {
        {vd::TextHAlignment::Left, 100 + w / 2},
        {vd::TextHAlignment::Center, 300},
        {vd::TextHAlignment::Right, 500 - w / 2},
    };
    for (const Case& c : cases) {
        m_scene->removeAllChildren();
        auto text = vd::Text::create("中", "simhei.ttf", 40);
        text->setTextAreaSize(vd::Size(400, 100));
        text->setTextHorizontalAlignment(c.align);
        text->setTextVerticalAlignment(vd::TextVAlignment::Center);
        text->setAnchorPoint({0, 0});
        text->setPosition(100, 500);
        m_scene->addChild(text);
        render();
        // Frame rows run downwards, so the vertical check turns the ink's middle row into design y
        // by subtracting it from 1136: a middle row of 586 gives 550, the centre of 500 to 600.
        int minX = 10000, maxX = -1, minY = 10000, maxY = -1;
        for (int y = 0; y < 1136; ++y)
            for (int x = 0; x < 640; ++x)
                if (m_frame.pixel(x, y).r > 100) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        ASSERT_GE(maxX, 0);
        EXPECT_NEAR((minX + maxX) / 2.0, c.inkCentre, 4.0);
        EXPECT_NEAR(1136 - (minY + maxY) / 2.0, 550, 6.0);  // vertically centred in 500..600
    }
}

TEST_F(RendererTest, BitmapDigitsStaySharpAtSizesOtherThanTheAtlas) {
    // A hard-edged glyph: a white bar of 20 x 40 atlas pixels, advancing 24.
    solid("digits.png", 40, 40, {255, 255, 255, 255});
    const std::string fnt = m_dir + "/digits.fnt";
    {
        std::FILE* f = std::fopen(fnt.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("common lineHeight=40 base=32 scaleW=40 scaleH=40 pages=1\n"
                   "page id=0 file=\"digits.png\"\n"
                   "char id=49 x=0 y=0 width=20 height=40 xoffset=0 yoffset=0 xadvance=24\n",
                   f);
        // The file has to be closed before the font is loaded from it; until then its text may
        // still sit in the stdio buffer.
        std::fclose(f);
    }
    // Scaled down (the countdown's 0.6) and at an offset that is no whole pixel: a filtered
    // atlas would leave a grey fringe on each side of every bar.
    for (const float scale : {1.0f, 0.6f, 0.45f}) {
        SCOPED_TRACE(scale);
        m_scene->removeAllChildren();
        // Character 49 is '1', so "11" draws the bar twice, 24 atlas pixels apart. The bars cover
        // 0 to 20 and 24 to 44, hence the span of 44 times the scale checked below.
        auto digits = vd::TextBMFont::create("11", fnt);
        digits->setAnchorPoint({0, 0});
        digits->setPosition(100.3f, 500.6f);
        digits->setScale(scale);
        m_scene->addChild(digits);
        render();
        int grey = 0, minX = 10000, maxX = -1, inkColumns = 0;
        for (int x = 90; x < 160; ++x) {
            bool ink = false;
            for (int y = 480; y < 560; ++y) {
                const int r = at(static_cast<float>(x), static_cast<float>(y)).r;
                if (r > 16 && r < 240) ++grey;
                if (r >= 240) ink = true;
            }
            if (ink) {
                ++inkColumns;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
        EXPECT_EQ(grey, 0);
        // Each bar is as wide as the atlas's at that scale, the gap between them too.
        const int bar = static_cast<int>(std::lround(20 * scale));
        // At 0.6 a bar is 12 columns wide and two make 24; at 0.45 it is 9 and they make 18. An
        // edge rounded the wrong way changes the count.
        EXPECT_EQ(inkColumns, 2 * bar);
        EXPECT_NEAR(maxX - minX + 1, 44 * scale, 1.0f);
    }
}

TEST_F(RendererTest, EditBoxDrawsItsTextAndCaretWhereItsAlignmentPutsThem) {
    // A box 400 wide from x = 100 with 10 of margin; the caret is 2 wide, 1 after the text.
    // A delegate may clear the shown text and show the edited one on a label of its own: the
    // caret still follows the edited text.
    struct Case {
        vd::TextHAlignment align;
        const char* text;
        bool shownCleared;
        float inkLeft, inkRight;  // design x
    };
    // For w = 60 the centred text covers 270 to 330 and the caret 331 to 333. With the shown text
    // cleared, the caret must still stand there, not at 301 as in an empty box.
    const float w = vd::FontMetrics::getInstance()->measureWidth("simhei.ttf", "中中", 30);
    const Case cases[] = {
        {vd::TextHAlignment::Left, "", false, 111, 113},
        {vd::TextHAlignment::Center, "", false, 301, 303},
        {vd::TextHAlignment::Right, "", false, 491, 493},
        {vd::TextHAlignment::Center, "中中", false, 300 - w / 2, 300 + w / 2 + 3},
        {vd::TextHAlignment::Center, "中中", true, 300 + w / 2 + 1, 300 + w / 2 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_scene->removeAllChildren();
        auto box = vd::EditBox::create(vd::Size(400, 60));
        box->setFont("simhei.ttf", 30);
        box->setFontColor(vd::Color3B(255, 255, 255));
        box->setTextHorizontalAlignment(c.align);
        box->setAnchorPoint({0, 0});
        box->setPosition(100, 500);
        m_scene->addChild(box);
        box->openKeyboard();
        box->insertText(c.text);
        if (c.shownCleared) box->setText("");
        render();
        box->closeKeyboard();
        int minX = 10000, maxX = -1;
        for (int y = 0; y < 1136; ++y)
            for (int x = 0; x < 640; ++x)
                if (m_frame.pixel(x, y).r > 100) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        ASSERT_GE(maxX, 0);
        EXPECT_NEAR(minX, c.inkLeft, 4.0);
        // inkRight is an exclusive edge: a caret on columns 301 and 302 has maxX 302 and ends at
        // 303.
        EXPECT_NEAR(maxX + 1, c.inkRight, 4.0);
    }
}

TEST_F(RendererTest, CircularAvatarShowsOnlyInsideTheStencilCircle) {
    const std::string head = solid("head.png", 96, 96, kGreen);
    struct Case {
        const char* name;
        bool spriteStencil;  // drawn as a mask instead of a clip path
        bool inverted;
    };
    const Case cases[] = {{"shape stencil", false, false},
                          {"sprite stencil with alpha test", true, false},
                          {"inverted shape stencil", false, true}};
    const std::string disc = image("disc.png", 84, 84, [](int x, int y) {
        // Distances are taken from pixel centres, so the disc is symmetric about the middle of the
        // 84 x 84 image; outside it the pixels are fully transparent.
        const float dx = x + 0.5f - 42, dy = y + 0.5f - 42;
        return dx * dx + dy * dy <= 42 * 42 ? vd::Rgba{255, 255, 255, 255} : vd::Rgba{0, 0, 0, 0};
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_scene->removeAllChildren();
        std::shared_ptr<vd::Node> stencil;
        if (c.spriteStencil) {
            stencil = vd::Sprite::create(disc);  // centred on the clipping node's origin
        } else {
            auto shape = vd::DrawNode::create();
            shape->drawSolidPoly(circle(42), kWhiteF);
            stencil = shape;
        }
        auto clip = vd::ClippingNode::create(stencil);
        clip->setInverted(c.inverted);
        // The disc's alpha is either 0 or 255, so a threshold of 0.05 parts the two cleanly; the
        // shape cases leave the threshold alone.
        if (c.spriteStencil) clip->setAlphaThreshold(0.05f);
        auto sprite = vd::Sprite::create(head);
        clip->addChild(sprite);
        clip->setPosition(320, 568);
        m_scene->addChild(clip);
        render();
        const vd::Rgba inside = c.inverted ? kBlack : kGreen;
        const vd::Rgba outside = c.inverted ? kGreen : kBlack;
        // The head reaches 48 from the centre on each axis and the stencil 42. The points at 38
        // lie inside the circle; the one at 45 and the two near the corners lie outside it but
        // still on the head, so the clip decides their colour.
        EXPECT_PIXEL(at(320, 568), inside);
        EXPECT_PIXEL(at(320 + 38, 568), inside);
        EXPECT_PIXEL(at(320, 568 - 38), inside);
        EXPECT_PIXEL(at(320 + 32, 568 + 32), outside);  // the square's corner, 45 from the centre
        EXPECT_PIXEL(at(320 - 33, 568 - 33), outside);
        EXPECT_PIXEL(at(320 + 45, 568), c.inverted ? outside : kBlack);
    }
}

TEST_F(RendererTest, ScrollViewShowsItsContentOnlyInsideTheView) {
    auto scroll = vd::ScrollView::create();
    scroll->setContentSize(vd::Size(200, 200));
    scroll->setInnerContainerSize(vd::Size(200, 600));
    scroll->setPosition(100, 100);
    scroll->addChild(square(0, 0, 200, kRedF));    // in view once scrolled to the bottom
    // Scrolled to the bottom, inner y 0 lies on the view's lower edge at 100, so blue would cover
    // y 400 to 600. The point (150, 450) falls in that range and stays black through clipping.
    scroll->addChild(square(0, 300, 200, kBlueF));  // above the view
    scroll->jumpToBottom();
    m_scene->addChild(scroll);
    render();
    EXPECT_PIXEL(at(150, 150), kRed);
    EXPECT_PIXEL(at(150, 450), kBlack);  // blue content past the view's top is clipped
}

TEST_F(RendererTest, BarsShowTheirPercentage) {
    const std::string fill = solid("bar.png", 200, 20, kRed);
    auto bar = vd::LoadingBar::create(fill, 50);
    bar->setAnchorPoint({0, 0});
    bar->setPosition(100, 100);
    m_scene->addChild(bar);

    // A quarter sweep from twelve o'clock runs clockwise into the top-right quarter.
    auto timer = vd::ProgressTimer::create(vd::Sprite::create(solid("disc.png", 100, 100, kBlue)));
    timer->setType(vd::ProgressTimer::Type::Radial);
    // The disc covers 300 to 400 both ways with its centre at (350, 350). A counter-clockwise
    // sweep would colour (325, 375), and one beyond a quarter would reach (375, 325).
    timer->setPercentage(25);
    timer->setAnchorPoint({0, 0});
    timer->setPosition(300, 300);
    m_scene->addChild(timer);
    render();
    EXPECT_PIXEL(at(150, 110), kRed);
    EXPECT_PIXEL(at(250, 110), kBlack);
    EXPECT_PIXEL(at(375, 375), kBlue);
    EXPECT_PIXEL(at(325, 375), kBlack);
    EXPECT_PIXEL(at(375, 325), kBlack);
}

TEST_F(RendererTest, MissingImagesDrawNothingAndLaterNodesStillDraw) {
    // Placed first so that the square is drawn after it: a failed load must not stop or spoil the
    // rest of the frame.
    auto missing = vd::Sprite::create("Images/NoSuchFolder/none.png");
    missing->setPosition(100, 100);
    m_scene->addChild(missing);
    m_scene->addChild(square(300, 300, 20, kRedF));
    render();
    EXPECT_PIXEL(at(100, 100), kBlack);
    EXPECT_PIXEL(at(310, 310), kRed);
}
