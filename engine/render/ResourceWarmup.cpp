#include "engine/render/ResourceWarmup.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/LayoutPass.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Widget.h"

namespace vd {

bool ResourceWarmup::s_enabled = false;
std::unique_ptr<Renderer> ResourceWarmup::s_renderer;
std::deque<std::string> ResourceWarmup::s_queue;
std::set<std::string> ResourceWarmup::s_warmedLayouts;

void ResourceWarmup::setEnabled(bool enabled) {
    s_enabled = enabled;
    if (!enabled) release();
}

bool ResourceWarmup::isEnabled() { return s_enabled; }

void ResourceWarmup::warm(Node* root) {
    if (!s_enabled || !root) return;
    if (!s_renderer) {
        // The design size: glyphs placed outside a smaller frame would be clipped away before
        // they were ever rasterised.
        const Size design = Director::getInstance()->getWinSize();
        s_renderer = std::make_unique<Renderer>(static_cast<int>(design.width + 0.5f),
                                                static_cast<int>(design.height + 0.5f));
    }
    s_renderer->render(root);
}

void ResourceWarmup::queueLayouts(const std::vector<std::string>& names) {
    if (!s_enabled) return;
    for (const std::string& name : names) {
        if (s_warmedLayouts.count(name) || std::find(s_queue.begin(), s_queue.end(), name) != s_queue.end())
            continue;
        s_queue.push_back(name);
    }
}

bool ResourceWarmup::warmNext() {
    if (!s_enabled || s_queue.empty()) return false;
    const std::string name = s_queue.front();
    s_queue.pop_front();
    s_warmedLayouts.insert(name);
    // Built as a screen builds it, so that what is placed on screen is what gets warmed.
    // The tree is never shown: building it must not cost the window a frame.
    auto* director = Director::getInstance();
    const bool due = director->needsRedraw();
    if (std::shared_ptr<Widget> root = LayoutLoader::load(name)) {
        root->setContentSize(director->getWinSize());
        LayoutPass::apply(root.get());
        warm(root.get());
    }
    if (!due) director->takeNeedsRedraw();
    return true;
}

void ResourceWarmup::release() {
    s_renderer.reset();
    s_queue.clear();
    s_warmedLayouts.clear();
}

}  // namespace vd
