#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

typedef struct _cairo_surface cairo_surface_t;

namespace vd {

struct Color3B;

/// Decoded images for the renderer, by the name the game uses ("Images/Menu/MenuBg.png"),
/// found through FileUtils. Each file is decoded once; a missing or broken one is logged
/// once and gives nullptr, which draws nothing. Main thread only.
class ImageCache {
public:
    static ImageCache* getInstance();
    /// Drops every decoded image (tests, or after the art was regenerated).
    static void destroyInstance();

    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    /// The premultiplied ARGB surface of the image; owned by the cache.
    cairo_surface_t* get(const std::string& name);
    /// Whether the image was decoded already (or found missing), so that drawing it is cheap.
    bool isLoaded(const std::string& name) const { return m_images.count(name) != 0; }
    /// The image multiplied by a colour (a tinted sprite); cached per colour.
    cairo_surface_t* tinted(const std::string& name, const Color3B& colour);

private:
    ImageCache() = default;

    std::map<std::string, cairo_surface_t*> m_images;
    std::map<std::tuple<std::string, uint8_t, uint8_t, uint8_t>, cairo_surface_t*> m_tinted;

    static std::unique_ptr<ImageCache> s_instance;
};

}  // namespace vd
