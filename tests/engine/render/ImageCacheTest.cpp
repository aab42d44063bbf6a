// The decoded-image cache under names that are not a fixed set (an avatar per opponent).
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <string>

#include "engine/render/Frame.h"
#include "engine/render/ImageCache.h"
#include "tests/support/Harness.h"

namespace {

class ImageCacheTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        vd::ImageCache::destroyInstance();
    }
    void TearDown() override {
        vd::ImageCache::destroyInstance();
        Harness::TearDown();
    }

    // A 64 x 64 image (16 KiB decoded) of its own colour, as a downloaded avatar would be.
    std::string avatar(int n) {
        const std::string dir = dataDir() + "WeChat/Head/";
        std::filesystem::create_directories(dir);
        vd::Frame image(64, 64);
        const vd::Rgba colour{static_cast<uint8_t>(n * 7), static_cast<uint8_t>(n * 13), 200, 255};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) image.setPixel(x, y, colour);
        const std::string path = dir + "opponent-" + std::to_string(n) + ".png";
        EXPECT_TRUE(image.writePng(path));
        return path;
    }
};

TEST_F(ImageCacheTest, ManyDistinctImagesStayWithinTheBudgetAndTheRecentOnesStay) {
    auto* cache = vd::ImageCache::getInstance();
    constexpr size_t kImage = 64 * 64 * 4;
    cache->setBudgetBytes(10 * kImage);
    std::string first = avatar(0);
    ASSERT_NE(cache->get(first), nullptr);
    for (int n = 1; n < 60; ++n) {
        const std::string path = avatar(n);
        ASSERT_NE(cache->get(path), nullptr) << n;
        // The one drawn over and over is the last to go.
        ASSERT_NE(cache->get(first), nullptr) << n;
        EXPECT_LE(cache->heldBytes(), cache->budgetBytes()) << n;
    }
    EXPECT_GE(cache->heldBytes(), 9 * kImage);
    // A tint counts against the same budget.
    ASSERT_NE(cache->tinted(first, vd::Color3B(128, 128, 128)), nullptr);
    EXPECT_LE(cache->heldBytes(), cache->budgetBytes());
    // One dropped long ago decodes again, with its own pixels.
    cairo_surface_t* again = cache->get(avatar(1));
    ASSERT_NE(again, nullptr);
    cairo_surface_flush(again);
    const auto* pixel = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(again));
    EXPECT_EQ(*pixel & 0xFFu, 200u);
    EXPECT_EQ((*pixel >> 8) & 0xFFu, 13u);
}

}  // namespace
