// The warm-up loads what a screen draws before its first frame, and only that.
#include <fstream>

#include "engine/render/ResourceWarmup.h"
#include "engine/ui/Sprite.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace {

class ResourceWarmupTest : public rendertest::RenderTest {
protected:
    // The enabled flag is set through a static call and outlives a test, so it is switched off
    // here, before the base class takes its own state down. A test left with it on would break the
    // checks of later tests that expect nothing to happen before setEnabled(true).
    void TearDown() override {
        vd::ResourceWarmup::setEnabled(false);
        RenderTest::TearDown();
    }
    static bool loaded(const std::string& name) { return vd::ImageCache::getInstance()->isLoaded(name); }
};

TEST_F(ResourceWarmupTest, WarmsTheImagesATreeDrawsAndNoOthersOnlyOnceAWindowAsks) {
    const std::string shown = solid("shown.png", 8, 8, rendertest::kRed);
    const std::string hidden = solid("hidden.png", 8, 8, rendertest::kGreen);
    auto a = vd::Sprite::create(shown);
    a->setPosition(vd::Vec2(50, 50));
    auto b = vd::Sprite::create(hidden);
    b->setVisible(false);
    m_scene->addChild(a);
    m_scene->addChild(b);

    // Warm-up is still off at this point, so the call has to leave the image cache untouched. That
    // way the load checked further down can come only from the second call.
    vd::ResourceWarmup::warm(m_scene.get());
    EXPECT_FALSE(loaded(shown)) << "warmed without a window";

    vd::ResourceWarmup::setEnabled(true);
    vd::ResourceWarmup::warm(m_scene.get());
    EXPECT_TRUE(loaded(shown));
    EXPECT_FALSE(loaded(hidden)) << "a hidden sprite is never drawn";
}

TEST_F(ResourceWarmupTest, QueuedLayoutsWarmOneAtATimeOnceEachWithoutAskingForAFrame) {
    const std::string pic = solid("pic.png", 8, 8, rendertest::kBlue);
    std::filesystem::create_directories(m_dir + "/layouts");
    std::ofstream(m_dir + "/layouts/Tiny.json")
        << R"({ "kind": "Panel", "name": "root", "size": [640, 1136], "children": [
             { "kind": "ImageView", "name": "img", "x": 100, "y": 100, "size": [8, 8], "image": ")"
        << pic << R"(" } ] })";
    vd::FileUtils::getInstance()->addSearchPath(m_dir);
    auto* director = vd::Director::getInstance();

    vd::ResourceWarmup::queueLayouts({"Tiny"});
    // A request made while warm-up is off is dropped, not kept for later: the count is still 0 and
    // "Tiny" has to be queued again below.
    EXPECT_EQ(vd::ResourceWarmup::pending(), 0u) << "queued without a window";

    vd::ResourceWarmup::setEnabled(true);
    // Three names leave two pending, because the repeated "Tiny" is taken once. "Missing" still
    // counts, since its absence shows only when its turn comes in warmNext().
    vd::ResourceWarmup::queueLayouts({"Tiny", "Missing", "Tiny"});
    EXPECT_EQ(vd::ResourceWarmup::pending(), 2u);
    // Takes any redraw request left from the set-up, so that the needsRedraw() check below reports
    // on warmNext() alone.
    director->takeNeedsRedraw();
    EXPECT_TRUE(vd::ResourceWarmup::warmNext());
    EXPECT_TRUE(loaded(pic));
    EXPECT_FALSE(director->needsRedraw()) << "a tree nobody shows cost a frame";
    EXPECT_TRUE(vd::ResourceWarmup::warmNext()) << "a missing layout is passed over";
    EXPECT_FALSE(vd::ResourceWarmup::warmNext());

    // A layout stays remembered after it has left the queue, so asking for it again adds nothing.
    vd::ResourceWarmup::queueLayouts({"Tiny"});
    EXPECT_EQ(vd::ResourceWarmup::pending(), 0u) << "warmed twice";
}

}  // namespace
