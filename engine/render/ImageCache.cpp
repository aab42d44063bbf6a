/*
 * Decodes PNG images by name into ARGB32 surfaces and keeps them, along with recoloured copies,
 * within a byte budget. get() and tinted() look in their own map first; on a miss they produce the
 * surface and hand it to keep(), which books its size and lets trim() drop the least recently used
 * entries. Both maps share one byte total and one use counter, so their entries compete on equal
 * terms. The cache owns what it returns: a later miss or a smaller budget can free it, so callers
 * should fetch again instead of holding the pointer.
 */
#include "engine/render/ImageCache.h"

#include <cairo.h>

#include <cstring>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/UiLog.h"

namespace vd {

std::unique_ptr<ImageCache> ImageCache::s_instance;

namespace {

// Far above what the game's own art takes decoded, so only names past that set are dropped.
constexpr size_t kDefaultBudgetBytes = 64u * 1024u * 1024u;

// Counts whole rows with their padding. Zero for a null surface is also how trim() recognises a
// failed decode.
size_t surfaceBytes(cairo_surface_t* surface) {
    if (!surface) return 0;
    return static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
           static_cast<size_t>(cairo_image_surface_get_height(surface));
}

// The read position of one decode; the bytes are borrowed and must outlive it.
struct PngReader {
    const std::vector<unsigned char>* bytes;
    size_t offset = 0;
};

// Cairo calls this repeatedly for the next `length` bytes. Running past the end is reported as an
// error, so a truncated file fails to decode.
cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->offset + length > reader->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// The caller receives the reference to the result. Null covers both a missing and an unreadable
// file.
cairo_surface_t* decode(const std::string& name) {
    auto* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(name);
    if (path.empty()) {
        uiLog("image \"%s\" not found; drawn empty", name.c_str());
        return nullptr;
    }
    const std::vector<unsigned char> bytes = files->getDataFromFile(path);
    PngReader reader{&bytes};
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(readPng, &reader);
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        uiLog("image \"%s\" is no readable PNG; drawn empty", name.c_str());
        return nullptr;
    }
    if (cairo_image_surface_get_format(png) == CAIRO_FORMAT_ARGB32) return png;
    // One pixel format for everything the renderer samples.
    cairo_surface_t* argb = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(png), cairo_image_surface_get_height(png));
    // A new surface starts transparent, so painting with the default operator carries the pixels
    // over unchanged, and an image without alpha comes out opaque.
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(png);
    return argb;
}

}  // namespace

ImageCache* ImageCache::getInstance() {
    if (!s_instance) s_instance.reset(new ImageCache());
    return s_instance.get();
}

// Frees the surfaces the cache holds; the next getInstance() starts empty with the default budget.
void ImageCache::destroyInstance() { s_instance.reset(); }

ImageCache::ImageCache() : m_budgetBytes(kDefaultBudgetBytes) {}

ImageCache::~ImageCache() {
    for (auto& [name, entry] : m_images) {
        if (entry.surface) cairo_surface_destroy(entry.surface);
    }
    for (auto& [key, entry] : m_tinted) {
        if (entry.surface) cairo_surface_destroy(entry.surface);
    }
}

void ImageCache::setBudgetBytes(size_t bytes) {
    m_budgetBytes = bytes;
    // Nothing is spared here, so a budget of 0 drops all entries that have pixels.
    trim(nullptr);
}

// Stores null results too, so a missing image is searched for and logged once and not on each
// draw.
cairo_surface_t* ImageCache::keep(Entry& entry, cairo_surface_t* surface) {
    entry.surface = surface;
    entry.bytes = surfaceBytes(surface);
    entry.lastUse = ++m_uses;
    m_heldBytes += entry.bytes;
    trim(surface);
    return surface;
}

void ImageCache::trim(const cairo_surface_t* keepNow) {
    // Reaching the budget exactly is allowed: sixteen 1024 x 1024 images of 4 MiB fill 64 MiB, and
    // the seventeenth drops the oldest.
    while (m_heldBytes > m_budgetBytes) {
        // The oldest use over both maps; a failed decode (no pixels) is never worth dropping.
        Entry* oldest = nullptr;
        for (auto& [name, entry] : m_images) {
            if (entry.bytes && entry.surface != keepNow && (!oldest || entry.lastUse < oldest->lastUse)) oldest = &entry;
        }
        for (auto& [key, entry] : m_tinted) {
            if (entry.bytes && entry.surface != keepNow && (!oldest || entry.lastUse < oldest->lastUse)) oldest = &entry;
        }
        // Only the spared surface or entries without pixels are left, so a single image larger
        // than the budget is still kept and returned.
        if (!oldest) return;
        // The address serves only to find the entry again after its surface is released. The size
        // is subtracted before the entry is erased, as `oldest` dangles afterwards.
        const cairo_surface_t* gone = oldest->surface;
        m_heldBytes -= oldest->bytes;
        cairo_surface_destroy(oldest->surface);
        for (auto it = m_images.begin(); it != m_images.end(); ++it) {
            if (it->second.surface == gone) {
                m_images.erase(it);
                break;
            }
        }
        for (auto it = m_tinted.begin(); it != m_tinted.end(); ++it) {
            if (it->second.surface == gone) {
                m_tinted.erase(it);
                break;
            }
        }
    }
}

cairo_surface_t* ImageCache::get(const std::string& name) {
    if (name.empty()) return nullptr;
    auto it = m_images.find(name);
    if (it != m_images.end()) {
        it->second.lastUse = ++m_uses;
        return it->second.surface;
    }
    return keep(m_images[name], decode(name));
}

cairo_surface_t* ImageCache::tinted(const std::string& name, const Color3B& colour) {
    // White would change nothing, so the plain image is shared instead of copied.
    if (colour == Color3B::white()) return get(name);
    const TintKey key = std::make_tuple(name, colour.r, colour.g, colour.b);
    auto it = m_tinted.find(key);
    if (it != m_tinted.end()) {
        it->second.lastUse = ++m_uses;
        return it->second.surface;
    }
    // This can trim as well, but it spares the source. keep() at the end may drop the source, by
    // which time its pixels have been copied.
    cairo_surface_t* source = get(name);
    cairo_surface_t* out = nullptr;
    if (source) {
        const int w = cairo_image_surface_get_width(source);
        const int h = cairo_image_surface_get_height(source);
        out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_surface_flush(source);
        const int srcStride = cairo_image_surface_get_stride(source);
        const int dstStride = cairo_image_surface_get_stride(out);
        const unsigned char* src = cairo_image_surface_get_data(source);
        unsigned char* dst = cairo_image_surface_get_data(out);
        for (int y = 0; y < h; ++y) {
            const auto* s = reinterpret_cast<const uint32_t*>(src + y * srcStride);
            auto* d = reinterpret_cast<uint32_t*>(dst + y * dstStride);
            for (int x = 0; x < w; ++x) {
                const uint32_t p = s[x];
                // Premultiplied channels times the tint stay premultiplied.
                const uint32_t r = ((p >> 16) & 0xFF) * colour.r / 255;
                const uint32_t g = ((p >> 8) & 0xFF) * colour.g / 255;
                const uint32_t b = (p & 0xFF) * colour.b / 255;
                // Alpha is kept as it is. Pixel 0x80402010 with tint (255, 128, 0) gives red 64,
                // green 32 * 128 / 255 = 16 and blue 0, so 0x80401000.
                d[x] = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
            }
        }
        cairo_surface_mark_dirty(out);
    }
    return keep(m_tinted[key], out);
}

}  // namespace vd
