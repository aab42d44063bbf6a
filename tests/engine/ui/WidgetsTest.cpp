/*
 * Checks the properties, measurements and state of single widgets: labels, edit boxes, images,
 * progress bars, stencils, cloning and lookup by name. Most tests build a widget directly and read
 * back its sizes or texts, without a touch. Those that tap a widget or run an action add it to the
 * running scene first. RecordingDelegate serves the edit box tests, and makeTemplateTree() builds
 * the subtree that the clone and lookup tests share. Which edit box is being edited is state
 * shared by all boxes, so tests close or destroy the boxes they open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/ClippingNode.h"
#include "engine/ui/DrawNode.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ProgressTimer.h"
#include "engine/ui/ProgressTo.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/WidgetLookup.h"
#include "tests/engine/ui/UiTestSupport.h"

namespace {

using vd::TouchPhase;

class WidgetsTest : public uitest::SceneTest {};

// Compares labels with each other instead of with fixed pixel widths: twice the font size gives
// twice the size, with 1 unit allowed for rounding.
TEST_F(WidgetsTest, LabelSizeComesFromFontMetrics) {
    auto cjk = vd::Label::createWithTTF("诗词", "simhei.ttf", 26);
    auto cjkBig = vd::Label::createWithTTF("诗词", "simhei.ttf", 52);
    auto latin = vd::Label::createWithTTF("ab", "simhei.ttf", 26);
    EXPECT_GT(cjk->getContentSize().width, latin->getContentSize().width);
    EXPECT_NEAR(cjkBig->getContentSize().width, 2 * cjk->getContentSize().width, 1.0f);
    EXPECT_NEAR(cjkBig->getContentSize().height, 2 * cjk->getContentSize().height, 1.0f);
    EXPECT_GT(cjk->getContentSize().height, 26.0f);

    // setString re-measures; dimensions fix the size; a max line width wraps and grows downwards.
    const float one = cjk->getContentSize().width / 2;
    // `one` is the width of a single character, half of the two-character label. It is taken
    // before this call, which changes the label's width.
    cjk->setString("诗词歌赋");
    EXPECT_NEAR(cjk->getContentSize().width, 4 * one, 1.0f);
    auto boxed = vd::Label::createWithTTF("诗词歌赋", "simhei.ttf", 26, vd::Size(300, 60));
    EXPECT_EQ(boxed->getContentSize(), vd::Size(300, 60));
    auto wrapped = vd::Label::createWithTTF("诗词歌赋", "simhei.ttf", 26);
    // Two characters fit into 2.5 widths and a third does not, so four characters make two lines.
    wrapped->setMaxLineWidth(one * 2.5f);
    EXPECT_EQ(wrapped->getTextBlock().lines.size(), 2u);
    // cjk has four characters by now but is still a single line, so its height is one line's
    // height.
    EXPECT_NEAR(wrapped->getContentSize().height, 2 * cjk->getContentSize().height, 1.0f);
}

// Writes down the order of the callbacks and changes the box's text from inside them. The box
// therefore has to bear setText() in the middle of its own notifications.
class RecordingDelegate : public vd::EditBoxDelegate {
public:
    void editBoxEditingDidBegin(vd::EditBox* box) override {
        calls.push_back("begin");
        box->setText(stored);  // as the question form does: editing starts from the stored text
    }
    void editBoxEditingDidEnd(vd::EditBox* box) override {
        calls.push_back("end");
        box->setText("");
    }
    // `text` is the whole edited text, not just the new character. Blanking the box here must not
    // lose it: the next character typed is still added to the full text.
    void editBoxTextChanged(vd::EditBox* box, const std::string& text) override {
        calls.push_back("changed:" + text);
        stored = text;
        box->setText("");  // the form keeps the text in its own label
    }
    void editBoxReturn(vd::EditBox*) override { calls.push_back("return"); }
    std::vector<std::string> calls;
    std::string stored;
};

// Text starts at 10 plus its share of the spare room: centred, 10 + (180 - 60) / 2 = 70; right, 10
// + 180 - 60 = 130. Text wider than the room starts at the left margin, unless the box is being
// edited. Then its end is put at the right margin: 190 - 250 = -60.
TEST_F(WidgetsTest, EditBoxTextAndCaretGoWhereTheAlignmentPutsThem) {
    // A 200-wide box has 180 of room between its margins.
    using A = vd::TextHAlignment;
    struct Case {
        const char* name;
        A align;
        float width;
        bool editing;
        float start;
    };
    const Case cases[] = {
        {"left", A::Left, 60, false, 10},
        {"centred", A::Center, 60, false, 70},
        {"right", A::Right, 60, false, 130},
        {"an empty centred box has its caret in the middle", A::Center, 0, true, 100},
        {"too wide: from the left margin", A::Center, 250, false, 10},
        {"too wide while editing: scrolled to show the end", A::Right, 250, true, -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = vd::EditBox::create(vd::Size(200, 40));
        box->setTextHorizontalAlignment(c.align);
        if (c.editing) box->openKeyboard();
        // The text width is passed in, so the expected figures do not depend on a font.
        EXPECT_FLOAT_EQ(box->textStartX(c.width), c.start);
        EXPECT_FLOAT_EQ(box->caretX(c.width), c.start + c.width + 1);
        // Ends the editing before the next case makes its own box.
        box->closeKeyboard();
    }
}

// Follows one edit from the tap to the return key, with a delegate that supplies the starting text
// and blanks the box after each change.
TEST_F(WidgetsTest, EditBoxDelegateSeesTheWholeEditedText) {
    auto box = vd::EditBox::create(vd::Size(436, 94), image("okBg.png", 40, 40));
    box->setPosition(320, 500);
    RecordingDelegate d;
    d.stored = "床前";
    box->setDelegate(&d);
    scene->addChild(box);

    tap(320, 500);
    ASSERT_TRUE(box->isEditing());
    // Typing arrives one character at a time, so these two characters cause two "changed" calls.
    box->simulateTyping("明月");
    // Removes a whole character, which is three bytes in UTF-8 here, and reports the shortened
    // text like any other change.
    box->deleteBackward();
    box->simulateReturn();
    // The text put in by the "begin" callback causes no "changed" call, and "end" comes before
    // "return".
    EXPECT_EQ(d.calls, (std::vector<std::string>{"begin", "changed:床前明", "changed:床前明月",
                                                 "changed:床前明", "end", "return"}));
    EXPECT_EQ(d.stored, "床前明");
    EXPECT_FALSE(box->isEditing());
    // Empty because the "end" callback blanks the box; the edited text lives on only in the
    // delegate.
    EXPECT_EQ(box->getText(), "");

    d.calls.clear();
    box->insertText("光");  // not editing: ignored
    box->setText("x");      // programmatic: no delegate call
    EXPECT_TRUE(d.calls.empty());
}

// The limit counts characters, not bytes, and 0 means no limit. Text that is too long is cut to
// what still fits: with a limit of 4 and "ab" in the box, a paste of four characters keeps its
// first two.
TEST_F(WidgetsTest, EditBoxMaxLengthCountsCharacters) {
    struct Case {
        const char* name;
        int maxLength;
        vd::EditBox::InputMode mode;
        std::vector<std::string> typed;  // each entry one insertText call
        std::string expected;
    };
    const Case cases[] = {
        {"cjk counts one per character",
         5,
         vd::EditBox::InputMode::Any,
         {"床前明月光照"},
         "床前明月光"},
        {"a paste is cut to the room left",
         4,
         vd::EditBox::InputMode::Any,
         {"ab", "诗词歌赋"},
         "ab诗词"},
        {"four-byte characters count once", 2, vd::EditBox::InputMode::Any, {"😀😀😀"}, "😀😀"},
        {"full box takes nothing more", 3, vd::EditBox::InputMode::Any, {"abc", "d"}, "abc"},
        {"no limit",
         0,
         vd::EditBox::InputMode::Any,
         {"床前明月光疑是地上霜"},
         "床前明月光疑是地上霜"},
        {"single line drops newlines", 0, vd::EditBox::InputMode::SingleLine, {"a\nb"}, "ab"},
        {"numeric keeps digits", 0, vd::EditBox::InputMode::Numeric, {"1a2诗3"}, "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = vd::EditBox::create(vd::Size(200, 40));
        box->setMaxLength(c.maxLength);
        box->setInputMode(c.mode);
        // insertText() is ignored unless the box is being edited.
        box->openKeyboard();
        for (const auto& t : c.typed) box->insertText(t);
        EXPECT_EQ(box->getText(), c.expected);
        box->closeKeyboard();
    }
    auto box = vd::EditBox::create(vd::Size(200, 40));
    box->setMaxLength(3);
    // The limit also holds for text set in code: four characters are cut to three.
    box->setText("诗词歌赋");
    EXPECT_EQ(box->getText(), "诗词歌");
}

TEST_F(WidgetsTest, OnlyOneEditBoxEditsAtATime) {
    // Declared before the boxes, so the delegates are still there when a box that points to them
    // is destroyed.
    RecordingDelegate a, b;
    auto boxA = vd::EditBox::create(vd::Size(200, 40));
    auto boxB = vd::EditBox::create(vd::Size(200, 40));
    boxA->setDelegate(&a);
    boxB->setDelegate(&b);
    boxA->openKeyboard();
    // boxB was never opened; typing into it starts its editing, which ends that of boxA. boxA gets
    // "end" but no "return".
    boxB->simulateTyping("x");
    EXPECT_FALSE(boxA->isEditing());
    EXPECT_EQ(a.calls, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(vd::EditBox::getEditingBox(), boxB.get());
    // Destroys the box while it is still the one being edited, so the shared pointer to it has to
    // be cleared.
    boxB.reset();
    EXPECT_EQ(vd::EditBox::getEditingBox(), nullptr) << "a destroyed box is forgotten";
}

// A template row inside a scroll view, as the list screens have.
std::shared_ptr<vd::Panel> makeTemplateTree(uitest::SceneTest& t, const std::string& img) {
    (void)t;
    // The result is root > ScrollView1 > btnRef > TextSubRef. Tag, z order, disabled state and
    // hidden state are set to values a newly made widget would not have, so a clone that drops one
    // of them is noticed.
    auto root = vd::Panel::create();
    root->setName("root");
    auto list = vd::ScrollView::create();
    list->setName("ScrollView1");
    list->setContentSize(vd::Size(570, 650));
    list->setInnerContainerSize(vd::Size(570, 900));
    root->addChild(list);
    // The second image, for the pressed state, is left empty; the first and third are the normal
    // and disabled ones.
    auto btn = vd::Button::create(img, "", img);
    btn->setName("btnRef");
    btn->setTag(7);
    btn->setPosition(100, 820);
    btn->setTitleText("领取");
    btn->setTitleColor(vd::Color3B(58, 13, 13));
    btn->setEnabled(false);
    list->addChild(btn, 3);
    auto label = vd::Text::create("床前明月光", "STXINGKA.ttf", 28);
    label->setName("TextSubRef");
    label->setTextAreaSize(vd::Size(300, 80));
    label->setTextColor(vd::Color3B(0, 0, 0));
    label->setVisible(false);
    btn->addChild(label);
    return root;
}

// Clones the template and checks each level of the copy, then changes the copy to see that the
// original stays as it was.
TEST_F(WidgetsTest, CloneCopiesTheSubtreeWithNamesAndProperties) {
    auto root = makeTemplateTree(*this, image("frame.png", 130, 130));
    auto copy = root->clone();
    ASSERT_NE(copy, nullptr);
    auto* list = vd::findWidget<vd::ScrollView>(copy.get(), "ScrollView1");
    EXPECT_EQ(list->getInnerContainerSize(), vd::Size(570, 900));
    EXPECT_EQ(list->getContentSize(), vd::Size(570, 650));
    ASSERT_EQ(list->getChildren().size(), 1u) << "the inner container is not cloned as content";
    auto* btn = vd::findWidget<vd::Button>(copy.get(), "btnRef");
    // The parent has to be the copy's own container; a pointer to the original's container would
    // mean a shared subtree.
    EXPECT_EQ(btn->getParent(), list->getInnerContainer());
    EXPECT_EQ(btn->getTag(), 7);
    EXPECT_EQ(btn->getLocalZOrder(), 3);
    EXPECT_EQ(btn->getPosition(), vd::Vec2(100, 820));
    EXPECT_EQ(btn->getNormalTexture(), "frame.png");
    EXPECT_EQ(btn->getContentSize(), vd::Size(130, 130));
    EXPECT_EQ(btn->getTitleText(), "领取");
    EXPECT_EQ(btn->getTitleColor(), vd::Color3B(58, 13, 13));
    EXPECT_FALSE(btn->isEnabled());
    auto* label = vd::findWidget<vd::Text>(copy.get(), "TextSubRef");
    EXPECT_EQ(label->getString(), "床前明月光");
    EXPECT_EQ(label->getFontName(), "STXINGKA.ttf");
    EXPECT_EQ(label->getContentSize(), vd::Size(300, 80));
    EXPECT_FALSE(label->isVisible());

    // The copy is independent and touchable on its own.
    btn->setEnabled(true);
    btn->setName("name1");
    // Enabling and renaming the copied button must not show in the original: its button is still
    // disabled and nothing there is called name1.
    EXPECT_FALSE(vd::findWidget<vd::Button>(root.get(), "btnRef")->isEnabled());
    EXPECT_EQ(vd::tryFind<vd::Button>(root.get(), "name1"), nullptr);
    int taps = 0;
    btn->addTouchEventListener([&](vd::Node*, vd::Widget::TouchEventType t) {
        if (t == vd::Widget::TouchEventType::Ended) ++taps;
    });
    scene->addChild(copy);
    // Inner container at y = 650 - 900 = -250, so the button sits at (100, 570).
    tap(100, 570);
    EXPECT_EQ(taps, 1);
}

using WidgetLookupDeathTest = WidgetsTest;

// tryFind() returns null for a missing widget, while findWidget() ends the process with a message.
// EXPECT_DEATH runs its statement in a child process and matches stderr against the pattern, so
// the parentheses are escaped. GoogleTest runs suites whose names end in DeathTest before the
// others.
TEST_F(WidgetLookupDeathTest, MissingOrMistypedWidgetFailsLoudly) {
    auto root = makeTemplateTree(*this, image("frame.png", 130, 130));
    EXPECT_NE(vd::findWidget<vd::Widget>(root.get(), "TextSubRef"), nullptr)
        << "a base kind matches";
    EXPECT_EQ(vd::tryFind<vd::Button>(root.get(), "btnMissing"), nullptr);
    EXPECT_DEATH(vd::findWidget<vd::Button>(root.get(), "btnMissing"),
                 "\"btnMissing\" \\(Button\\) not found");
    EXPECT_DEATH(vd::findWidget<vd::Button>(root.get(), "TextSubRef"),
                 "\"TextSubRef\" .* is a Text, not a Button");
}

// A sprite follows the size of each new image and is 0 x 0 when the file is missing. The scale-9
// view keeps the size it was given through a texture change.
TEST_F(WidgetsTest, ImagesTakeThePngSizeUnlessSized) {
    auto sprite = vd::Sprite::create(image("a.png", 64, 32));
    EXPECT_EQ(sprite->getContentSize(), vd::Size(64, 32));
    sprite->setDisplayFrame(image("b.png", 10, 12));
    EXPECT_EQ(sprite->getContentSize(), vd::Size(10, 12));
    auto missing = vd::Sprite::create("Images/none.png");
    EXPECT_EQ(missing->getContentSize(), vd::Size(0, 0));

    auto patch = vd::ImageView::create("a.png");
    patch->setScale9Enabled(true);
    patch->setContentSize(vd::Size(480, 120));
    patch->loadTexture("b.png");
    EXPECT_EQ(patch->getContentSize(), vd::Size(480, 120));
    // Gives up the explicit 480 x 120 and goes back to the size of the current image, b.png.
    patch->ignoreContentAdaptWithSize(true);
    EXPECT_EQ(patch->getContentSize(), vd::Size(10, 12));
}

// The change rate picks the axis that grows and the midpoint the spot it grows from. With a rate
// of (0, 1) and the midpoint at the bottom, 25 percent of a 40 x 200 image is a strip 50 high
// starting at y 0. 130 counts as 100.
TEST_F(WidgetsTest, ProgressBarGrowsUpwardsFromItsMidpoint) {
    auto bar = vd::ProgressTimer::create(vd::Sprite::create(image("front.png", 40, 200)));
    bar->setType(vd::ProgressTimer::Type::Bar);
    bar->setMidpoint(vd::Vec2(0, 0));
    bar->setBarChangeRate(vd::Vec2(0, 1));
    EXPECT_EQ(bar->getContentSize(), vd::Size(40, 200));
    bar->setPercentage(25);
    EXPECT_EQ(bar->getBarRect(), vd::Rect(0, 0, 40, 50));
    bar->setPercentage(130);
    EXPECT_EQ(bar->getBarRect(), vd::Rect(0, 0, 40, 200));
    bar->setPercentage(0);
    EXPECT_FLOAT_EQ(bar->getBarRect().size.height, 0.0f);

    // A horizontal bar from the middle grows both ways.
    bar->setMidpoint(vd::Vec2(0.5f, 0.5f));
    bar->setBarChangeRate(vd::Vec2(1, 0));
    bar->setPercentage(50);
    // Half of the width 40 is 20, and the 20 left over are split evenly, so the strip starts at x
    // 10.
    EXPECT_EQ(bar->getBarRect(), vd::Rect(10, 0, 20, 200));

    // The action is moved on by the Director's ticks, so the bar has to be in the running scene.
    scene->addChild(bar);
    bar->setPercentage(20);
    bar->runAction(vd::ProgressTo::create(1.0f, 80));
    // 30 ticks are half of the one second, and halfway from 20 to 80 is 50.
    for (int i = 0; i < 30; ++i) vd::Director::getInstance()->tick(1.0f / 60);
    EXPECT_NEAR(bar->getPercentage(), 50.0f, 0.01f);
    // 70 ticks in all run past the end of the action; the value must stop at exactly 80.
    for (int i = 0; i < 40; ++i) vd::Director::getInstance()->tick(1.0f / 60);
    EXPECT_FLOAT_EQ(bar->getPercentage(), 80.0f);
}

TEST_F(WidgetsTest, CircularStencilForAvatars) {
    auto stencil = vd::DrawNode::create();
    std::vector<vd::Vec2> circle;
    // One vertex per degree, close enough to a circle of radius 42 for the points tested below.
    for (int i = 0; i < 360; ++i) {
        const float a = static_cast<float>(i) * 3.14159265f / 180.0f;
        circle.emplace_back(42 * std::cos(a), 42 * std::sin(a));
    }
    stencil->drawSolidPoly(circle, vd::Color4F(1, 1, 1, 1));
    auto clip = vd::ClippingNode::create(stencil);
    clip->addChild(vd::Sprite::create(image("head.png", 96, 96)));

    ASSERT_EQ(stencil->getShapes().size(), 1u);
    EXPECT_EQ(stencil->getShapes()[0].vertices.size(), 360u);
    EXPECT_EQ(clip->getStencil(), stencil.get());
    EXPECT_TRUE(stencil->containsPoint(vd::Vec2(0, 0)));
    // The distances from the centre are about 41.0 for (29, 29) and 43.8 for (31, 31), on either
    // side of the radius 42.
    EXPECT_TRUE(stencil->containsPoint(vd::Vec2(29, 29)));  // inside the circle
    EXPECT_FALSE(
        stencil->containsPoint(vd::Vec2(31, 31)));  // inside its square, outside the circle
    const vd::Rect b = stencil->getShapesBounds();
    EXPECT_NEAR(b.size.width, 84.0f, 0.01f);

    auto copy = std::static_pointer_cast<vd::ClippingNode>(clip->clone());
    ASSERT_NE(copy->getStencil(), nullptr);
    // The clone needs a stencil of its own with the same shapes; with a shared one, clearing the
    // original's would empty the copy's too.
    EXPECT_NE(copy->getStencil(), stencil.get());
    EXPECT_EQ(static_cast<vd::DrawNode*>(copy->getStencil())->getShapes().size(), 1u);
    stencil->clear();
    EXPECT_TRUE(stencil->getShapes().empty());
}

}  // namespace
