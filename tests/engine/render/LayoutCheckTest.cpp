/*
 * Builds small scenes out of labels, buttons and images, runs the layout checker over them and
 * compares the findings by kind, widget path and detail text. The fixture lays a cream panel over
 * the whole design area, tests hang widgets on it, and check() hands the scene to the checker.
 * Faulty layouts must give exactly the expected findings, and close relatives that are in order
 * must give none. A failed comparison prints the findings as text through all().
 */
#include "engine/render/LayoutCheck.h"

#include <algorithm>

#include "engine/ui/Button.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Text.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace rendertest;

namespace {

// By the WCAG formula dark brown on this cream comes to nearly 12:1 and pale yellow to about
// 1.02:1, so the first passes a 4.5:1 limit and the second fails it.
const vd::Color3B kCream{250, 240, 220};
const vd::Color3B kPaleYellow{255, 240, 160};
const vd::Color3B kDarkBrown{70, 40, 20};

class LayoutCheckTest : public RenderTest {
protected:
    // The base SetUp has to run first: it creates m_scene, which takes the panel. The name
    // "Fixture" becomes the first part of the widget paths the tests expect.
    void SetUp() override {
        RenderTest::SetUp();
        m_root = vd::Panel::create();
        m_root->setName("Fixture");
        m_root->setContentSize(vd::Size(640, 1136));
        m_root->setBackGroundColor(kCream);
        m_scene->addChild(m_root);
    }

    // Returns a label that is not in the scene yet; the caller picks its parent. With the anchor
    // at (0, 0), x and y are its lower-left corner.
    std::shared_ptr<vd::Text> text(const std::string& name, const std::string& string, float x, float y,
                                   const vd::Color3B& colour = kDarkBrown, float size = 24) {
        auto t = vd::Text::create(string, "", size);
        t->setName(name);
        t->setAnchorPoint(vd::Vec2(0, 0));
        t->setPosition(x, y);
        t->setTextColor(colour);
        return t;
    }

    std::vector<vd::LayoutFinding> check() { return vd::LayoutCheck::check(m_scene.get(), 640, 1136); }

    std::shared_ptr<vd::Panel> m_root;
};

std::string all(const std::vector<vd::LayoutFinding>& findings) {
    std::string out;
    for (const auto& f : findings) out += f.describe("Fixture") + "\n";
    return out;
}

TEST_F(LayoutCheckTest, AReadableTidyScreenHasNoFindings) {
    m_root->addChild(text("txtTitle", "排行榜", 40, 1000, kDarkBrown, 36));
    m_root->addChild(text("txtRow", "第一名 李白 1280", 40, 900));
    auto button = vd::Button::create(solid("btn.png", 120, 60, {120, 40, 20, 255}));
    button->setName("btnOk");
    button->setTitleText("确定");
    button->setTitleFontSize(24);
    button->setTitleColor(vd::Color3B(255, 255, 255));
    button->setPosition(320, 400);
    m_root->addChild(button);
    EXPECT_EQ(all(check()), "");
}

TEST_F(LayoutCheckTest, EachFaultIsNamedWithItsWidgetAndFigure) {
    // The rank list's old pale yellow on the cream panel.
    m_root->addChild(text("txtMyRank", "我的排名 12", 40, 1000, kPaleYellow, 22));
    // Two labels placed on top of each other.
    m_root->addChild(text("txtName", "王维", 40, 800));
    m_root->addChild(text("txtScore", "980", 60, 805));
    // A price half outside a list that cannot scroll.
    auto list = vd::ScrollView::create();
    list->setName("listShop");
    list->setContentSize(vd::Size(300, 200));
    // An inner container as large as the view leaves no scroll range. The price starts at y 185 in
    // a view 200 high, so a 24 px line runs out over the top and cannot be scrolled back.
    list->setInnerContainerSize(vd::Size(300, 200));
    list->setClippingEnabled(true);
    list->setPosition(vd::Vec2(100, 300));
    list->addChild(text("txtPrice", "120 钻石", 10, 185));
    m_root->addChild(list);
    // A close button far too small for a finger, and an image that is not there.
    auto close = vd::Button::create(solid("x.png", 30, 30, {70, 40, 20, 255}));
    close->setName("btnClose");
    close->setPosition(600, 1100);
    m_root->addChild(close);
    // A coin icon drawn over half of its price.
    m_root->addChild(text("txtCoins", "3000", 300, 700));
    auto coin = vd::ImageView::create(solid("coin.png", 30, 30, {220, 170, 40, 255}));
    coin->setName("imgCoin");
    // Centred on its position, the icon covers x 295 to 325 and so the start of the price at x
    // 300. It is added later and drawn on top, so the finding names the text as the one
    // underneath.
    coin->setPosition(vd::Vec2(310, 712));
    m_root->addChild(coin);
    auto missing = vd::ImageView::create("Images/NoSuch/picture.png");
    missing->setName("imgAvatar");
    m_root->addChild(missing);

    const auto findings = check();
    struct Want {
        vd::LayoutFinding::Kind kind;
        std::string widget;
        std::string detail;  // a piece of the figure
    };
    // The pairs of kind and widget are all different. Together with the size check below, that
    // means one finding for each planted fault and nothing else. A list's children sit in its
    // InnerContainer, hence that extra step in the path of txtPrice.
    const Want wants[] = {
        {vd::LayoutFinding::Kind::Contrast, "Fixture/txtMyRank", "< 4.5:1 at 22 px"},
        {vd::LayoutFinding::Kind::Overlap, "Fixture/txtScore", "over Fixture/txtName \"王维\""},
        {vd::LayoutFinding::Kind::Clipped, "Fixture/listShop/InnerContainer/txtPrice", "cut off by Fixture/listShop"},
        {vd::LayoutFinding::Kind::TouchTarget, "Fixture/btnClose", "30x30 < 44x44"},
        {vd::LayoutFinding::Kind::Overlap, "Fixture/txtCoins", "\"3000\" under Fixture/imgCoin"},
        {vd::LayoutFinding::Kind::MissingImage, "Fixture/imgAvatar", "Images/NoSuch/picture.png"},
    };
    for (const Want& want : wants) {
        bool found = false;
        for (const auto& f : findings) {
            found = found || (f.kind == want.kind && f.widget == want.widget && f.detail.find(want.detail) != std::string::npos);
        }
        EXPECT_TRUE(found) << "no " << vd::LayoutFinding::kindName(want.kind) << " on " << want.widget << " with \""
                           << want.detail << "\" in:\n"
                           << all(findings);
    }
    EXPECT_EQ(findings.size(), std::size(wants)) << all(findings);
    // The report line names the screen first.
    EXPECT_EQ(findings.front().describe("GameRankListLayer").rfind("GameRankListLayer: ", 0), 0u);
}

TEST_F(LayoutCheckTest, ContrastIsMeasuredOnThePixelsBehindTheText) {
    // White text: unreadable on the cream panel, fine on a dark badge drawn under it.
    auto badge = vd::ImageView::create(solid("badge.png", 200, 50, {90, 50, 20, 255}));
    badge->setAnchorPoint(vd::Vec2(0, 0));
    badge->setPosition(vd::Vec2(30, 590));
    m_root->addChild(badge);
    // This label lies inside the badge (x 30 to 230, y 590 to 640); the next one, with the same
    // ink, is 100 lower on bare cream, where white reaches about 1.13:1.
    m_root->addChild(text("txtOnBadge", "获得 3 件", 40, 600, vd::Color3B(255, 255, 255)));
    m_root->addChild(text("txtOnCream", "获得 3 件", 40, 500, vd::Color3B(255, 255, 255)));
    const auto findings = check();
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    EXPECT_EQ(findings[0].widget, "Fixture/txtOnCream");
    EXPECT_NE(findings[0].detail.find("contrast 1."), std::string::npos) << findings[0].detail;
}

TEST_F(LayoutCheckTest, WhatAFullWindowShadeCoversIsNotChecked) {
    // The screen below a pop-up has a faint label; the pop-up's shade covers the whole window.
    m_root->addChild(text("txtBelow", "faint", 40, 700, kCream));
    auto shade = vd::Panel::create();
    shade->setContentSize(vd::Size(640, 1136));
    shade->setBackGroundColor(vd::Color3B(0, 0, 0), 150);
    // The shade is a sibling of m_root added after it, so it is drawn over the whole panel. It is
    // translucent, and the cream label on cream would be a contrast fault if it were still
    // checked.
    m_scene->addChild(shade);
    auto panel = vd::ImageView::create(solid("panel.png", 400, 300, {250, 240, 220, 255}));
    panel->setName("imgPanel");
    panel->setPosition(vd::Vec2(320, 568));
    shade->addChild(panel);
    shade->addChild(text("txtAlert", "网络不可用", 200, 560));
    EXPECT_EQ(all(check()), "");
}

TEST_F(LayoutCheckTest, WhatAToastPassesOverIsHiddenButTheToastMustRead) {
    // A price partly under a toast's plate: hidden while the toast shows, not overlapped.
    // Without the overlay mark the same plate is an image drawn over the price.
    struct Case {
        const char* name;
        bool overlay;
        vd::Color3B ink;
        uint8_t opacity;
        std::vector<std::string> widgets;
    };
    // The faded case uses cream ink that reads well on the plate at full strength; at 100 of 255
    // both blend into the cream behind them and lose contrast, so an empty result shows the label
    // was left out. The last case lists txtPrice twice because two findings name it.
    const Case cases[] = {
        {"a toast hides what it covers", true, vd::Color3B(255, 255, 255), 255, {}},
        {"a toast fading out is not read any more", true, kCream, 100, {}},
        {"a toast must still read while it shows", true, vd::Color3B(110, 90, 70), 255, {"Fixture/txtToast"}},
        {"the same nodes unmarked cover the price", false, vd::Color3B(255, 255, 255), 255,
         {"Fixture/txtPrice", "Fixture/txtPrice"}},  // under the plate, and dark on it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_root->removeAllChildren();
        m_root->addChild(text("txtPrice", "价格 300", 450, 370));
        auto plate = vd::ImageView::create(solid("plate.png", 400, 56, {30, 20, 12, 240}));
        plate->setName("imgToast");
        // Centred here, the plate spans x 120 to 520. The price starts at 450 and is about 96 px
        // wide, so part of it sticks out on the right.
        plate->setPosition(vd::Vec2(320, 380));
        auto label = text("txtToast", "购买成功", 270, 368, c.ink, 26);
        for (vd::Widget* w : {static_cast<vd::Widget*>(plate.get()), static_cast<vd::Widget*>(label.get())}) {
            w->setOverlay(c.overlay);
            w->setOpacity(c.opacity);
        }
        m_root->addChild(plate, 10);
        m_root->addChild(label, 11);
        std::vector<std::string> widgets;
        const auto findings = check();
        for (const auto& f : findings) widgets.push_back(f.widget);
        std::sort(widgets.begin(), widgets.end());
        EXPECT_EQ(widgets, c.widgets) << all(findings);
    }
}

TEST_F(LayoutCheckTest, AnEditBoxShowsOnlyWhatIsInsideIt) {
    // Typing past the width scrolls the text left, past the window's edge: the box clips it.
    auto box = vd::EditBox::create(vd::Size(200, 50));
    box->setName("editLine");
    box->setFont("simhei.ttf", 24);
    box->setFontColor(kDarkBrown);
    box->setAnchorPoint(vd::Vec2(0, 0));
    box->setPosition(0, 600);
    m_root->addChild(box);
    // Fifteen full-width characters at 24 px are about 360 px in a box 200 wide. With the box at x
    // 0, the part scrolled out on the left falls at negative x, so the check has to take the box's
    // clip into account.
    box->simulateTyping("床前明月光疑是地上霜举头望明月");
    EXPECT_EQ(all(check()), "");
    box->closeKeyboard();
}

}  // namespace
