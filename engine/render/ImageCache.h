#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

typedef struct _cairo_surface cairo_surface_t;

namespace vd {

struct Color3B;

/// Decoded images for the renderer, by the name the game uses ("Images/Menu/MenuBg.png"),
/// found through FileUtils. Each file is decoded once while it stays cached; a missing or
/// broken one is logged once and gives nullptr, which draws nothing. The decoded pixels are
/// held to a byte budget, the least recently drawn going first: the names are not a fixed
/// set (an avatar file per opponent). Main thread only.
class ImageCache {
public:
    static ImageCache* getInstance();
    /// Drops every decoded image (tests, or after the art was regenerated).
    static void destroyInstance();

    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    /// The premultiplied ARGB surface of the image; owned by the cache and valid until the
    /// next call (cairo keeps its own reference to a surface set as a source).
    cairo_surface_t* get(const std::string& name);
    /// Whether the image was decoded already (or found missing), so that drawing it is cheap.
    bool isLoaded(const std::string& name) const { return m_images.count(name) != 0; }
    /// The image multiplied by a colour (a tinted sprite); cached per colour.
    cairo_surface_t* tinted(const std::string& name, const Color3B& colour);

    /// Bytes of decoded pixels held now, and the most that is kept.
    size_t heldBytes() const { return m_heldBytes; }
    size_t budgetBytes() const { return m_budgetBytes; }
    void setBudgetBytes(size_t bytes);

private:
    struct Entry {
        cairo_surface_t* surface = nullptr;
        size_t bytes = 0;
        uint64_t lastUse = 0;
    };
    using TintKey = std::tuple<std::string, uint8_t, uint8_t, uint8_t>;

    ImageCache();
    cairo_surface_t* keep(Entry& entry, cairo_surface_t* surface);
    /// Drops the least recently used entries until the budget holds, never `keepNow`.
    void trim(const cairo_surface_t* keepNow);

    std::map<std::string, Entry> m_images;
    std::map<TintKey, Entry> m_tinted;
    size_t m_heldBytes = 0;
    size_t m_budgetBytes;
    uint64_t m_uses = 0;

    static std::unique_ptr<ImageCache> s_instance;
};

}  // namespace vd
