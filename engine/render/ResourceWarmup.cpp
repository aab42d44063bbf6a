#include "engine/render/ResourceWarmup.h"

#include "engine/base/Director.h"
#include "engine/render/Renderer.h"

namespace vd {

bool ResourceWarmup::s_enabled = false;
std::unique_ptr<Renderer> ResourceWarmup::s_renderer;

void ResourceWarmup::setEnabled(bool enabled) {
    s_enabled = enabled;
    if (!enabled) release();
}

bool ResourceWarmup::isEnabled() { return s_enabled; }

void ResourceWarmup::warm(Node* root) {
    if (!s_enabled || !root) return;
    if (!s_renderer) {
        // The design size: glyphs and images placed outside a smaller frame would be clipped
        // away before they were ever loaded.
        const Size design = Director::getInstance()->getWinSize();
        s_renderer = std::make_unique<Renderer>(static_cast<int>(design.width + 0.5f),
                                                static_cast<int>(design.height + 0.5f));
    }
    s_renderer->render(root);
}

void ResourceWarmup::release() { s_renderer.reset(); }

}  // namespace vd
