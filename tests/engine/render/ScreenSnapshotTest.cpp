// Key screens drawn by the renderer, compared with reference pictures.
#include <cmath>
#include <filesystem>

#include "app/GameApplication.h"
#include "core/GameData.h"
#include "engine/render/ImageCache.h"
#include "engine/ui/ImageView.h"
#include "scenes/account/GameNetAlertLayer.h"
#include "scenes/account/LoginScene.h"
#include "scenes/match/GameMenuLayer.h"
#include "tests/support/ReferenceImage.h"
#include "tests/support/Harness.h"

namespace {

class ScreenSnapshotTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        vd::ImageCache::destroyInstance();
    }

    void signIn() {
        auto* data = GameData::getInstance();
        data->setUserID("snap-01");
        data->setUserName("李白");
        data->setUserLV("4");
        data->setUserDan("3");
        data->setUserStar("2");
        data->setUserMoney("1280");
        data->setUserDiamond("36");
        data->setIsConed(true);  // no rejoin check against a match server
    }

    // The player's cached avatar: a flat colour, so that the clipped circle is easy to see.
    void cacheAvatar(const vd::Rgba& colour) {
        const std::string dir = dataDir() + "WeChat/Head/";
        std::filesystem::create_directories(dir);
        vd::Frame avatar(96, 96);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) avatar.setPixel(x, y, colour);
        ASSERT_TRUE(avatar.writePng(dir + "HeadImgSelf.png"));
    }

    static vd::Rgba designPixel(const vd::Frame& f, float x, float y) {
        return f.pixel(static_cast<int>(x), f.height() - 1 - static_cast<int>(y));
    }
};

TEST_F(ScreenSnapshotTest, LoginScreen) {
    start<LoginScene>();
    advance(0.5);
    const vd::Frame frame = renderFrame();
    const std::string why = compareWithReference("LoginScene", frame);
    EXPECT_TRUE(why.empty()) << why;

    // A snapshot writes that same picture, into folders it makes.
    const std::string path = dataDir() + "shots/login/LoginScene.png";
    ASSERT_TRUE(snapshot(path));
    const vd::Frame written = vd::Frame::loadPng(path);
    ASSERT_EQ(written.width(), frame.width());
    ASSERT_EQ(written.height(), frame.height());
    int differing = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const vd::Rgba a = frame.pixel(x, y);
            const vd::Rgba b = written.pixel(x, y);
            if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(ScreenSnapshotTest, MainMenuWithACircularAvatar) {
    signIn();
    const vd::Rgba magenta{230, 20, 200, 255};
    cacheAvatar(magenta);
    start<GameMenuLayer>();
    advance(0.5);
    const vd::Frame frame = renderFrame();
    const std::string why = compareWithReference("GameMenuLayer", frame);
    EXPECT_TRUE(why.empty()) << why;

    // The avatar is clipped to a circle of radius 42 around the hidden reference sprite.
    vd::Node* ref = find<vd::Node>("spHeadRef");
    ASSERT_NE(ref, nullptr);
    const vd::Vec2 c = ref->getParent()->convertToWorldSpace(ref->getPosition());
    auto isAvatar = [&](float dx, float dy) {
        const vd::Rgba p = designPixel(frame, c.x + dx, c.y + dy);
        return std::abs(p.r - magenta.r) < 12 && std::abs(p.g - magenta.g) < 12 && std::abs(p.b - magenta.b) < 12;
    };
    EXPECT_TRUE(isAvatar(0, 0));
    EXPECT_TRUE(isAvatar(38, 0));
    EXPECT_TRUE(isAvatar(0, -38));
    EXPECT_FALSE(isAvatar(33, 33));  // inside the 96 x 96 picture, outside the circle
    EXPECT_FALSE(isAvatar(-33, -33));
}

TEST_F(ScreenSnapshotTest, NetworkAlertDimsTheMenuOnceAndLeavesItsOwnWidgetsUndimmed) {
    signIn();
    start<GameMenuLayer>();
    advance(0.5);
    const vd::Frame before = renderFrame();

    // The network check finds no network and puts the alert over the running screen.
    GameApplication().startCheckNetWork();
    host().netType = 0;
    advance(1.2);
    ASSERT_TRUE(visible("btnConfirm"));
    const vd::Frame after = renderFrame();

    auto* shade = find<vd::ImageView>("imgShade");
    auto* panel = find<vd::ImageView>("imgPanel");
    auto* button = find<vd::Node>("btnConfirm");
    ASSERT_TRUE(shade && panel && button);
    const double keep = 1.0 - shade->getOpacity() / 255.0;
    const vd::Rect panelBox = panel->getBoundingBox();

    // Everything outside the panel is the menu darkened by the shade's opacity: once, not twice.
    int checked = 0;
    for (float y = 20; y < 1136; y += 37) {
        for (float x = 10; x < 640; x += 29) {
            if (panelBox.containsPoint({x, y})) continue;
            const vd::Rgba a = designPixel(before, x, y);
            const vd::Rgba b = designPixel(after, x, y);
            ASSERT_NEAR(b.r, a.r * keep, 3) << "at " << x << "," << y;
            ASSERT_NEAR(b.g, a.g * keep, 3) << "at " << x << "," << y;
            ASSERT_NEAR(b.b, a.b * keep, 3) << "at " << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 300);

    // The confirm button is drawn at full strength: its opaque pixels are the image's own.
    const vd::Frame art = vd::Frame::loadPng(std::string(VD_SOURCE_DIR) + "/res/Images/Common/btnConfirm.png");
    ASSERT_FALSE(art.empty());
    const vd::Rect box = button->getBoundingBox();
    ASSERT_EQ(static_cast<int>(box.size.width), art.width());
    int opaque = 0;
    for (int y = 0; y < art.height(); y += 3) {
        for (int x = 0; x < art.width(); x += 3) {
            const vd::Rgba want = art.pixel(x, y);
            if (want.a != 255) continue;
            const vd::Rgba got = designPixel(after, box.origin.x + x, box.getMaxY() - 1 - y);
            ASSERT_NEAR(got.r, want.r, 4) << "button pixel " << x << "," << y;
            ASSERT_NEAR(got.g, want.g, 4) << "button pixel " << x << "," << y;
            ASSERT_NEAR(got.b, want.b, 4) << "button pixel " << x << "," << y;
            ++opaque;
        }
    }
    EXPECT_GT(opaque, 100);
    const std::string why = compareWithReference("GameNetAlertOverMenu", after);
    EXPECT_TRUE(why.empty()) << why;
}

}  // namespace
