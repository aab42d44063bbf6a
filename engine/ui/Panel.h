#pragma once

#include <memory>
#include <string>

#include "engine/ui/Widget.h"

namespace vd {

/// A plain container of widgets (a layout root or a group), optionally with a background
/// colour or image and clipping. Anchor (0, 0). Main thread.
class Panel : public Widget {
public:
    static std::shared_ptr<Panel> create();
    bool init() override;

    void setBackGroundImage(const std::string& path) {
        m_backgroundImage = path;
        drawingChanged();
    }
    const std::string& getBackGroundImage() const { return m_backgroundImage; }
    /// Colour drawn behind the children; opacity 0 (the default) draws none.
    void setBackGroundColor(const Color3B& color, uint8_t opacity = 255) {
        m_backgroundColor = color;
        m_backgroundOpacity = opacity;
        drawingChanged();
    }
    const Color3B& getBackGroundColor() const { return m_backgroundColor; }
    uint8_t getBackGroundColorOpacity() const { return m_backgroundOpacity; }
    void setClippingEnabled(bool enabled) {
        m_clipping = enabled;
        drawingChanged();
    }
    bool isClippingEnabled() const override { return m_clipping; }

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;

private:
    std::string m_backgroundImage;
    Color3B m_backgroundColor;
    uint8_t m_backgroundOpacity = 0;
    bool m_clipping = false;
};

}  // namespace vd
