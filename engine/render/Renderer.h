#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/NodeVisitor.h"
#include "engine/render/Frame.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vd {

class BitmapGlyphCache;
class Button;
class ClippingNode;
class DrawNode;
class EditBox;
class ImageView;
class LoadingBar;
class Panel;
class ProgressTimer;
class Slider;
class Sprite;
class Text;
class TextBMFont;

/// Draws a scene graph into a frame of design size with Cairo, in the order the nodes give
/// (`Node::visit`): transforms, z-order, inherited opacity and colour, visibility, images by
/// state, nine-patches, texts, bars, progress timers, clipping nodes, draw nodes and
/// clipped scroll views. One renderer is reused from frame to frame so that its caches stay
/// warm. Main thread only.
class Renderer : public NodeVisitor {
public:
    explicit Renderer(int width = 640, int height = 1136);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Whether texts are drawn; without them the frame shows what lies behind each text
    /// (the layout check measures contrast against it).
    enum class Texts { Shown, Hidden };

    /// Clears the frame to opaque black and draws `root` (normally the running scene) as if
    /// its parent were the world. A null root leaves the frame black.
    void render(Node* root, Texts texts = Texts::Shown);
    const Frame& frame() const { return m_frame; }

    bool beginNode(Node& node, const VisitState& state) override;
    void drawNode(Node& node, const VisitState& state) override;
    void endNode(Node& node, const VisitState& state) override;

private:
    enum class Pushed { Nothing, Saved, Group };
    struct Entry {
        Pushed pushed = Pushed::Nothing;
        ClippingNode* clipping = nullptr;
    };

    void setTransform(const VisitState& state);
    void setSource(const Color3B& colour, double alpha);
    /// The whole image stretched over (0, 0)-(w, h) of the node's space.
    void drawImage(cairo_surface_t* image, float w, float h, double alpha, bool flipX = false);
    /// The part `src` of the image (pixels, top-left origin) over `dst` (node space, y up).
    void drawImagePart(cairo_surface_t* image, double sx, double sy, double sw, double sh,
                       double dx, double dy, double dw, double dh, double alpha);
    void drawNinePatch(cairo_surface_t* image, const Rect& insets, float w, float h, double alpha);
    void drawTextLines(const Text& text, const VisitState& state);
    void drawString(const std::string& font, float size, const std::string& line, float x,
                    float baseline);

    cairo_surface_t* imageFor(const std::string& name, const VisitState& state);
    void drawSprite(Sprite& sprite, const VisitState& state);
    void drawImageView(ImageView& view, const VisitState& state);
    void drawButton(Button& button, const VisitState& state);
    void drawPanel(Panel& panel, const VisitState& state);
    void drawEditBox(EditBox& box, const VisitState& state);
    void drawSlider(Slider& slider, const VisitState& state);
    void drawLoadingBar(LoadingBar& bar, const VisitState& state);
    void drawProgressTimer(ProgressTimer& timer, const VisitState& state);
    void drawBitmapText(TextBMFont& text, const VisitState& state);
    void drawShapes(DrawNode& node, const VisitState& state);
    void pathShapes(const DrawNode& node);
    bool clipToStencilPath(ClippingNode& clip, const VisitState& state);
    void finishClipping(ClippingNode& clip, const VisitState& state);

    Frame m_frame;
    cairo_t* m_cr = nullptr;
    int m_height;
    bool m_textsShown = true;
    std::vector<Entry> m_stack;
    std::unique_ptr<BitmapGlyphCache> m_glyphs;
};

}  // namespace vd
