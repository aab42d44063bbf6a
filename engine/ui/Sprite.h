#pragma once

#include <memory>
#include <string>

#include "engine/ui/Widget.h"

namespace vd {

/// An image. Its size is the PNG's size (from the file header); a missing image is logged
/// once and has size 0 x 0. Not touch-enabled. Main thread.
class Sprite : public Widget {
public:
    static std::shared_ptr<Sprite> create(const std::string& path = "");

    void setTexture(const std::string& path);
    const std::string& getTexture() const { return m_texture; }
    /// Frame animation shows each frame through this.
    void setDisplayFrame(const std::string& path) override { setTexture(path); }
    void setFlippedX(bool flipped) {
        m_flippedX = flipped;
        drawingChanged();
    }
    bool isFlippedX() const { return m_flippedX; }

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    Size naturalSize() const override;

private:
    std::string m_texture;
    bool m_flippedX = false;
};

}  // namespace vd
