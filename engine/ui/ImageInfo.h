#pragma once

#include <map>
#include <string>
#include <vector>

namespace vd {

struct ImageSize {
    int width = 0;
    int height = 0;
};

/// Image sizes read from the PNG header (IHDR) without decoding the pixels. A path that
/// cannot be found or is no PNG gives 0 x 0 and one log line per path; such paths are
/// kept in `missingImages()` so a test can list them. Results are cached per name.
/// Main thread only.
class ImageInfo {
public:
    /// Size of the image `name`, looked up through FileUtils (absolute paths as they are).
    static ImageSize sizeOf(const std::string& name);
    /// Parses the first bytes of a PNG file; false when they are no PNG header.
    static bool parsePngHeader(const unsigned char* data, size_t length, ImageSize& out);
    /// The names asked for that were missing or unreadable, in the order first seen.
    static const std::vector<std::string>& missingImages();
    /// Forgets cached sizes and the missing list (tests, or after files were written).
    static void clearCache();

private:
    static std::map<std::string, ImageSize>& cache();
    static std::vector<std::string>& missing();
};

}  // namespace vd
