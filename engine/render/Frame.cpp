/*
 * Owns one Cairo image surface and gives access to it as a picture that can be copied, moved,
 * read, changed pixel by pixel and stored as PNG. A null surface with size 0 x 0 is the empty
 * state, which failed creation, failed loading and being moved from all lead to. Colours go in and
 * out as straight RGBA but are stored premultiplied, so pixel() and setPixel() convert. Direct
 * access to the bytes is bracketed by a Cairo flush before and a dirty mark after writing.
 */
#include "engine/render/Frame.h"

#include <cairo.h>

#include <cstring>
#include <utility>

#include "engine/ui/UiLog.h"

namespace vd {

// Sizes of zero or less become 1, so Frame(0, 0) is a 1 x 1 picture and not an empty frame.
Frame::Frame(int width, int height)
    : Frame(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width > 0 ? width : 1,
                                       height > 0 ? height : 1)) {}

// Takes over the caller's reference in both outcomes: Cairo reports failure through an error
// surface, which is released here and leaves the frame empty.
Frame::Frame(cairo_surface_t* adopted) {
    if (!adopted || cairo_surface_status(adopted) != CAIRO_STATUS_SUCCESS) {
        if (adopted) cairo_surface_destroy(adopted);
        return;
    }
    m_surface = adopted;
    m_width = cairo_image_surface_get_width(adopted);
    m_height = cairo_image_surface_get_height(adopted);
}

Frame::~Frame() {
    if (m_surface) cairo_surface_destroy(m_surface);
}

Frame::Frame(const Frame& other) { *this = other; }

Frame& Frame::operator=(const Frame& other) {
    if (this == &other) return *this;
    if (other.empty()) {
        *this = Frame();
        return *this;
    }
    // Built aside and moved in at the end, so the old picture is released only then. Equal width
    // and format give an equal stride, which lets one memcpy take all rows, padding included.
    Frame copy(other.m_width, other.m_height);
    if (!copy.empty()) {
        cairo_surface_flush(other.m_surface);
        std::memcpy(cairo_image_surface_get_data(copy.m_surface), other.data(),
                    static_cast<size_t>(other.stride()) * static_cast<size_t>(other.m_height));
        cairo_surface_mark_dirty(copy.m_surface);
    }
    *this = std::move(copy);
    return *this;
}

Frame::Frame(Frame&& other) noexcept { *this = std::move(other); }

Frame& Frame::operator=(Frame&& other) noexcept {
    // Without this test a self-move would destroy the surface and then keep the dangling pointer.
    if (this == &other) return *this;
    if (m_surface) cairo_surface_destroy(m_surface);
    m_surface = std::exchange(other.m_surface, nullptr);
    m_width = std::exchange(other.m_width, 0);
    m_height = std::exchange(other.m_height, 0);
    return *this;
}

Frame Frame::loadPng(const std::string& path) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        return Frame();
    }
    // PNGs without alpha load as RGB24; keep one pixel format for every frame.
    Frame frame(cairo_image_surface_get_width(png), cairo_image_surface_get_height(png));
    cairo_t* cr = cairo_create(frame.m_surface);
    // SOURCE replaces the target's pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(png);
    cairo_surface_flush(frame.m_surface);
    return frame;
}

const uint8_t* Frame::data() const {
    return m_surface ? cairo_image_surface_get_data(m_surface) : nullptr;
}

int Frame::stride() const { return m_surface ? cairo_image_surface_get_stride(m_surface) : 0; }

Rgba Frame::pixel(int x, int y) const {
    if (!m_surface || x < 0 || y < 0 || x >= m_width || y >= m_height) return {};
    cairo_surface_flush(m_surface);
    uint32_t p;
    std::memcpy(&p, data() + static_cast<size_t>(y) * stride() + static_cast<size_t>(x) * 4, 4);
    Rgba out;
    out.a = static_cast<uint8_t>(p >> 24);
    // Fully transparent pixels hold no colour, and returning here avoids dividing by zero below.
    if (out.a == 0) return out;
    // Half the alpha is added to round to nearest: a stored 64 at alpha 128 gives (16320 + 64) /
    // 128 = 128.
    auto unpremultiply = [&](uint32_t c) {
        return static_cast<uint8_t>((c * 255 + out.a / 2) / out.a);
    };
    out.r = unpremultiply((p >> 16) & 0xFF);
    out.g = unpremultiply((p >> 8) & 0xFF);
    out.b = unpremultiply(p & 0xFF);
    return out;
}

void Frame::setPixel(int x, int y, const Rgba& c) {
    if (!m_surface || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    cairo_surface_flush(m_surface);
    // A value of 128 at alpha 128 is stored as 16511 / 255 = 64. Low alpha loses precision: 200 at
    // alpha 1 is stored as 1 and reads back as 255.
    auto premultiply = [&](uint32_t v) { return (v * c.a + 127) / 255; };
    const uint32_t p = (uint32_t(c.a) << 24) | (premultiply(c.r) << 16) | (premultiply(c.g) << 8) |
                       premultiply(c.b);
    std::memcpy(cairo_image_surface_get_data(m_surface) + static_cast<size_t>(y) * stride() +
                    static_cast<size_t>(x) * 4,
                &p, 4);
    cairo_surface_mark_dirty(m_surface);
}

bool Frame::writePng(const std::string& path) const {
    if (!m_surface) {
        uiLog("snapshot \"%s\": nothing was rendered", path.c_str());
        return false;
    }
    const cairo_status_t status = cairo_surface_write_to_png(m_surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        uiLog("snapshot \"%s\" cannot be written: %s", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace vd
