#pragma once

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vd {

class Node;
class Renderer;

/// Loads what a node tree draws before its first frame: decoded images and their tints, font
/// faces, shaped lines and rasterised glyphs. It draws the tree once into a frame nobody
/// shows, so it loads exactly what the window's renderer will ask for, no less and no more;
/// the caches keep it for later screens. Off until a window opens: headless runs never draw,
/// and would only pay. Main thread only.
class ResourceWarmup {
public:
    static void setEnabled(bool enabled);
    static bool isEnabled();
    /// Warms the caches for `root` as it stands now (a screen just built, before it shows).
    /// Does nothing while disabled or for a null root.
    static void warm(Node* root);

    /// Queues layouts ("layouts/<name>.json") of screens the current one may open, to be
    /// built and warmed one per idle frame, so that they open on time too. Layouts warmed
    /// before are skipped. Ignored while disabled.
    static void queueLayouts(const std::vector<std::string>& names);
    /// Builds and warms the next queued layout; false when none is left. The window calls it
    /// in frames that drew nothing.
    static bool warmNext();
    /// Layouts queued and not yet warmed.
    static size_t pending() { return s_queue.size(); }

    /// Drops the frame the warm-up draws into and the queue (tests, or a closed window).
    static void release();

private:
    static bool s_enabled;
    static std::unique_ptr<Renderer> s_renderer;
    static std::deque<std::string> s_queue;
    static std::set<std::string> s_warmedLayouts;
};

}  // namespace vd
