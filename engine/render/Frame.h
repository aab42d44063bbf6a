#pragma once

#include <cstdint>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace vd {

/// One straight (not premultiplied) RGBA pixel.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

/// A rendered picture: 32-bit premultiplied ARGB pixels in native byte order, rows from the
/// top. This is what the window shows and what a snapshot writes. Not thread-safe.
class Frame {
public:
    Frame() = default;
    Frame(int width, int height);
    ~Frame();
    Frame(const Frame& other);
    Frame& operator=(const Frame& other);
    Frame(Frame&& other) noexcept;
    Frame& operator=(Frame&& other) noexcept;

    /// A frame read from a PNG file; empty (0 x 0) when it cannot be read.
    static Frame loadPng(const std::string& path);

    bool empty() const { return m_surface == nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    /// Pixel at (x, y) from the top-left corner; transparent black outside the frame.
    Rgba pixel(int x, int y) const;
    void setPixel(int x, int y, const Rgba& colour);
    /// False (with a log line) when the file cannot be written.
    bool writePng(const std::string& path) const;

    const uint8_t* data() const;
    int stride() const;
    /// The Cairo surface behind the frame; the frame keeps ownership.
    cairo_surface_t* surface() const { return m_surface; }

private:
    explicit Frame(cairo_surface_t* adopted);

    cairo_surface_t* m_surface = nullptr;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace vd
