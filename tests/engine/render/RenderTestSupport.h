/*
 * Shared base for the rendering tests: a gtest fixture that sets up an empty scene, writes PNG
 * fixtures into a temporary folder and reads rendered pixels back. A test adds nodes to m_scene,
 * calls render() to fill m_frame, then compares at() with a colour through EXPECT_PIXEL. The frame
 * is a snapshot, so a later change to the scene shows up after another render(). TearDown drops
 * the scene, the image caches and the folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Frame.h"
#include "engine/render/ImageCache.h"
#include "engine/render/Snapshot.h"
#include "engine/ui/DrawNode.h"
#include "engine/ui/ImageInfo.h"

namespace rendertest {

// The bytes are promoted to int before the subtraction, so 0 - 255 gives -255 and not a wrapped
// byte. At the default tolerance a wanted 128 accepts 122 to 134 in each channel, alpha included.
inline bool near(const vd::Rgba& p, const vd::Rgba& want, int tolerance = 6) {
    return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
           std::abs(p.b - want.b) <= tolerance && std::abs(p.a - want.a) <= tolerance;
}

inline std::string describe(const vd::Rgba& p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
           std::to_string(p.a) + ")";
}

constexpr vd::Rgba kBlack{0, 0, 0, 255};
constexpr vd::Rgba kRed{255, 0, 0, 255};
constexpr vd::Rgba kGreen{0, 255, 0, 255};
constexpr vd::Rgba kBlue{0, 0, 255, 255};

// A scene over the real res/ folder, with a temporary folder for generated fixture images.
// Pixels are read in design coordinates (y up), as nodes are placed.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique suffix into this buffer, so it has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/vd-render-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        if (!std::getenv("VERSEDUEL_RES_DIR"))
            setenv("VERSEDUEL_RES_DIR", (std::filesystem::current_path() / "res").c_str(), 0);
        vd::Director::getInstance()->reset();
        auto* files = vd::FileUtils::getInstance();
        files->removeAllSearchPaths();
        files->addSearchPath("res");
        vd::ImageCache::destroyInstance();
        vd::ImageInfo::clearCache();
        m_scene = vd::Scene::create();
    }
    void TearDown() override {
        m_scene.reset();
        vd::ImageCache::destroyInstance();
        vd::ImageInfo::clearCache();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // A PNG fixture painted pixel by pixel (top-left origin); returns its absolute path.
    std::string image(const std::string& name, int w, int h,
                      const std::function<vd::Rgba(int, int)>& paint) {
        vd::Frame f(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f.setPixel(x, y, paint(x, y));
        const std::string path = m_dir + "/" + name;
        EXPECT_TRUE(f.writePng(path));
        return path;
    }
    std::string solid(const std::string& name, int w, int h, const vd::Rgba& c) {
        return image(name, w, h, [c](int, int) { return c; });
    }

    void render() { m_frame = vd::renderNode(m_scene.get()); }
    // The pixel at design point (x, y).
    vd::Rgba at(float x, float y) const {
        // Frame rows count from the top, so design y 15 in a frame 1136 high is row 1136 - 1 - 15
        // = 1120. Fractions are cut off, not rounded.
        return m_frame.pixel(static_cast<int>(x), m_frame.height() - 1 - static_cast<int>(y));
    }

    static std::shared_ptr<vd::DrawNode> square(float x, float y, float size, const vd::Color4F& c) {
        auto node = vd::DrawNode::create();
        node->drawSolidPoly({{0, 0}, {size, 0}, {size, size}, {0, size}}, c);
        node->setPosition(x, y);
        return node;
    }

    std::string m_dir;
    std::shared_ptr<vd::Scene> m_scene;
    vd::Frame m_frame;
};

}  // namespace rendertest

// A braced colour passed to this macro needs its own parentheses, since the preprocessor splits
// arguments at commas inside braces. Each argument is evaluated once, and a mismatch does not stop
// the test.
#define EXPECT_PIXEL(pixel, want)                                                          \
    do {                                                                                   \
        const vd::Rgba got_ = (pixel);                                                     \
        const vd::Rgba want_ = (want);                                                     \
        EXPECT_TRUE(rendertest::near(got_, want_))                                         \
            << #pixel << " is " << rendertest::describe(got_) << ", want "                 \
            << rendertest::describe(want_);                                                \
    } while (0)
