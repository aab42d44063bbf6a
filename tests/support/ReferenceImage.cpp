/*
 * Checks a rendered picture against a stored PNG pixel by pixel and gives the verdict as text,
 * empty for a match. In update mode it stores the picture and returns before anything is compared.
 * Otherwise the sizes must agree before pixels are read, and two limits decide together: how far a
 * channel may drift, and what share of the pixels may drift further.
 */
#include "tests/support/ReferenceImage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

// Font rasterising and filtering may move an edge by a pixel between library versions; a
// real change (a missing widget, a shifted label, a wrong colour) touches far more.
constexpr int kChannelTolerance = 40;
// The limit itself still passes: a 640 by 1136 frame has 727040 pixels, so 1454 changed ones match
// and 1455 fail.
constexpr double kMaxChangedShare = 0.002;

std::string referenceDir() { return std::string(VD_SOURCE_DIR) + "/tests/engine/render/reference/"; }

}  // namespace

std::string compareWithReference(const std::string& name, const vd::Frame& frame) {
    const std::string path = referenceDir() + name + ".png";
    const char* update = std::getenv("VD_UPDATE_SNAPSHOTS");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(referenceDir());
        if (!frame.writePng(path)) return "cannot write " + path;
        std::cout << "updated reference " << path << std::endl;
        return "";
    }
    const vd::Frame reference = vd::Frame::loadPng(path);
    if (reference.empty()) return "no reference " + path + " (run with VD_UPDATE_SNAPSHOTS=1 to make it)";
    if (reference.width() != frame.width() || reference.height() != frame.height())
        return "size differs from " + path;

    vd::Frame diff(frame.width(), frame.height());
    long changed = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const vd::Rgba a = frame.pixel(x, y);
            const vd::Rgba b = reference.pixel(x, y);
            // The largest difference of a single channel counts, alpha included, not their sum:
            // 200 against 240 gives 40 and is tolerated, 241 is a change.
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                    std::abs(a.a - b.a)});
            if (d > kChannelTolerance) {
                ++changed;
                diff.setPixel(x, y, {255, 0, 0, 255});
            } else {
                diff.setPixel(x, y, {static_cast<uint8_t>(a.r / 4), static_cast<uint8_t>(a.g / 4),
                                     static_cast<uint8_t>(a.b / 4), 255});
            }
        }
    }
    const double share = static_cast<double>(changed) / (frame.width() * frame.height());
    if (share <= kMaxChangedShare) return "";
    // The files are written just for a failed comparison, so a match leaves an earlier failure's
    // images in place.
    const std::string outDir = std::string(VD_SOURCE_DIR) + "/out/snapshot-diff/";
    std::filesystem::create_directories(outDir);
    frame.writePng(outDir + name + ".actual.png");
    diff.writePng(outDir + name + ".diff.png");
    return std::to_string(changed) + " pixels differ from " + path + "; see " + outDir + name +
           ".diff.png (rerun with VD_UPDATE_SNAPSHOTS=1 if the change is intended)";
}
