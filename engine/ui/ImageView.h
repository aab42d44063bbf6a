#pragma once

#include <memory>
#include <string>

#include "engine/ui/Widget.h"

namespace vd {

/// A UI image. Takes the PNG's size unless a size was set; as a nine-patch (`setScale9Enabled`)
/// it is stretched to its size, keeping the cap insets unscaled. Main thread.
class ImageView : public Widget {
public:
    static std::shared_ptr<ImageView> create(const std::string& path = "");

    void loadTexture(const std::string& path);
    const std::string& getTexture() const { return m_texture; }
    void setScale9Enabled(bool enabled) {
        m_scale9 = enabled;
        drawingChanged();
    }
    bool isScale9Enabled() const { return m_scale9; }
    /// Rectangle of the image (in image pixels) that stretches; the rest stays as drawn.
    void setCapInsets(const Rect& insets) {
        m_capInsets = insets;
        drawingChanged();
    }
    const Rect& getCapInsets() const { return m_capInsets; }
    void setDisplayFrame(const std::string& path) override { loadTexture(path); }

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    Size naturalSize() const override;

private:
    std::string m_texture;
    bool m_scale9 = false;
    Rect m_capInsets;
};

}  // namespace vd
