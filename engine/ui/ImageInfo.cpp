/*
 * Finds the pixel size of a PNG from its first 24 bytes. A lookup tries the per-name cache, then
 * resolves the path, reads the header and stores the outcome. Failures are stored too, so a bad
 * name is logged and listed once until the cache is cleared.
 */
#include "engine/ui/ImageInfo.h"

#include <cstring>
#include <fstream>

#include "engine/platform/FileUtils.h"
#include "engine/ui/UiLog.h"

namespace vd {
namespace {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Signature, chunk length, "IHDR", width, height.
constexpr size_t kHeaderBytes = 24;

// PNG stores integers high byte first: 00 00 01 00 gives 256. Widening each byte before the shift
// keeps a high top byte out of the sign bit of int.
uint32_t bigEndian(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

std::map<std::string, ImageSize>& ImageInfo::cache() {
    static std::map<std::string, ImageSize> s_cache;
    return s_cache;
}

std::vector<std::string>& ImageInfo::missing() {
    static std::vector<std::string> s_missing;
    return s_missing;
}

bool ImageInfo::parsePngHeader(const unsigned char* data, size_t length, ImageSize& out) {
    if (!data || length < kHeaderBytes) return false;
    if (std::memcmp(data, kSignature, sizeof kSignature) != 0) return false;
    // The chunk type follows the 8 signature bytes and the 4 length bytes, hence offset 12; width
    // and height follow at 16 and 20.
    if (std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    const uint32_t w = bigEndian(data + 16);
    const uint32_t h = bigEndian(data + 20);
    // The format caps dimensions at 2^31 - 1; anything larger is a corrupt header.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    return true;
}

ImageSize ImageInfo::sizeOf(const std::string& name) {
    if (name.empty()) return {};
    auto& sizes = cache();
    auto it = sizes.find(name);
    if (it != sizes.end()) return it->second;

    ImageSize size;
    const std::string path = FileUtils::getInstance()->fullPathForFilename(name);
    bool ok = false;
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        unsigned char head[kHeaderBytes];
        // A file shorter than 24 bytes fails this read, so ok stays false and the unfilled buffer
        // is not parsed.
        if (in.read(reinterpret_cast<char*>(head), sizeof head))
            ok = parsePngHeader(head, sizeof head, size);
    }
    if (!ok) {
        size = {};
        uiLog(path.empty() ? "image \"%s\" not found; shown empty"
                           : "image \"%s\" is no readable PNG; shown empty",
              name.c_str());
        missing().push_back(name);
    }
    sizes[name] = size;
    return size;
}

const std::vector<std::string>& ImageInfo::missingImages() { return missing(); }

void ImageInfo::clearCache() {
    cache().clear();
    missing().clear();
}

}  // namespace vd
