#pragma once

#include <memory>

namespace vd {

class Node;
class Renderer;

/// Loads what a node tree draws before its first frame: decoded images and their tints, font
/// faces, shaped lines and rasterised glyphs. It draws the tree once into a frame nobody
/// shows, so it loads exactly what the window's renderer will ask for, no less and no more.
/// Off until a window opens: headless runs never draw, and would only pay. Main thread only.
class ResourceWarmup {
public:
    static void setEnabled(bool enabled);
    static bool isEnabled();
    /// Warms the caches for `root` as it stands now (a screen just built, before it shows).
    /// Does nothing while disabled or for a null root.
    static void warm(Node* root);
    /// Drops the frame the warm-up draws into (tests, or a closed window).
    static void release();

private:
    static bool s_enabled;
    static std::unique_ptr<Renderer> s_renderer;
};

}  // namespace vd
