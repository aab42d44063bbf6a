/*
 * Gives UI tests a fresh engine with one running scene and small images on disk. SceneTest
 * rebuilds the engine's singletons and caches for each test, registers a new temp folder as a
 * search path and starts a scene. image() writes a PNG there through writePng() and returns the
 * bare name a widget loads it by. touch() and tap() send input through the dispatcher. A derived
 * SetUp has to call SceneTest::SetUp() before it makes images or widgets.
 */
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Scene.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/ImageInfo.h"

namespace uitest {

// Writes a real PNG with libpng so the header is exactly what an encoder produces.
inline bool writePng(const std::string& path, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so a failure in the calls below ends in this
    // cleanup and a false result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row of 4 bytes per pixel is written again for each line of the image; w = 100 gives 400
    // bytes.
    std::vector<png_byte> row(static_cast<size_t>(w) * 4, 0x80);
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// Tests run from the repository root; without the environment the runner should give them,
// "res" is taken from there.
inline void useRepositoryResources() {
    if (!std::getenv("VERSEDUEL_RES_DIR"))
        setenv("VERSEDUEL_RES_DIR", (std::filesystem::current_path() / "res").c_str(), 0);
}

// A fresh engine with a running scene, the real res/ folder and a temp folder of images.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array, not a pointer to
        // a literal.
        char tmpl[] = "/tmp/vd-ui-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        vd::Director::getInstance()->reset();
        useRepositoryResources();
        vd::FileUtils::destroyInstance();
        vd::FileUtils::getInstance()->addSearchPath(dir);
        vd::FileUtils::getInstance()->addSearchPath("res");
        vd::ImageInfo::clearCache();
        vd::FontMetrics::destroyInstance();
        scene = vd::Scene::create();
        vd::Director::getInstance()->runWithScene(scene);
    }
    void TearDown() override {
        // The Director lets go of the scene first, while the fixture's own reference still keeps
        // it alive.
        vd::Director::getInstance()->reset();
        scene.reset();
        vd::ImageInfo::clearCache();
        vd::FileUtils::destroyInstance();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string image(const std::string& name, int w, int h) {
        // EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(writePng(dir + "/" + name, w, h));
        return name;
    }
    void touch(vd::TouchPhase phase, float x, float y) {
        vd::Director::getInstance()->getEventDispatcher()->dispatchTouch(phase, 1, vd::Vec2(x, y));
    }
    void tap(float x, float y) {
        touch(vd::TouchPhase::Began, x, y);
        touch(vd::TouchPhase::Ended, x, y);
    }

    std::string dir;
    std::shared_ptr<vd::Scene> scene;
};

}  // namespace uitest
