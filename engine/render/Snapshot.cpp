/*
 * Draws a node tree or the running scene off screen and can save the result as PNG. The calls
 * share one renderer, so each drawing replaces the last in its frame.
 */
#include "engine/render/Snapshot.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/base/Director.h"
#include "engine/base/Scene.h"
#include "engine/render/Renderer.h"

namespace vd {
namespace {

// Rebuilt when the rounded design size changes: a width of 719.6 gives 720 pixels.
Renderer& sharedRenderer() {
    const Size design = Director::getInstance()->getWinSize();
    const int w = static_cast<int>(design.width + 0.5f);
    const int h = static_cast<int>(design.height + 0.5f);
    static std::unique_ptr<Renderer> s_renderer;
    if (!s_renderer || s_renderer->frame().width() != w || s_renderer->frame().height() != h)
        s_renderer = std::make_unique<Renderer>(w, h);
    return *s_renderer;
}

}  // namespace

Frame renderNode(Node* root) {
    Renderer& renderer = sharedRenderer();
    renderer.render(root);
    return renderer.frame();
}

Frame renderRunningScene() { return renderNode(Director::getInstance()->getRunningScene()); }

bool snapshot(const std::string& path) {
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        // An error here is dropped, since the result of `writePng` is what the caller gets.
        std::error_code ignored;
        std::filesystem::create_directories(target.parent_path(), ignored);
    }
    return renderRunningScene().writePng(path);
}

}  // namespace vd
