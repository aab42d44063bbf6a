#pragma once

#include <memory>
#include <string>

#include "engine/ui/Widget.h"

namespace vd {

/// A button with an image per state and an optional title. Its size is the normal image's
/// size unless one was set (a button without images gets its title's size). Disabled, it
/// shows the disabled image; held down, the pressed one. A missing pressed or disabled image
/// falls back to the normal one. Touch-enabled. Main thread.
class Button : public Widget {
public:
    static constexpr float kDefaultTitleFontSize = 14.0f;

    static std::shared_ptr<Button> create(const std::string& normal = "",
                                          const std::string& pressed = "",
                                          const std::string& disabled = "");
    bool init() override;

    void loadTextures(const std::string& normal, const std::string& pressed,
                      const std::string& disabled = "");
    void loadTextureNormal(const std::string& path);
    void loadTexturePressed(const std::string& path) {
        m_pressed = path;
        drawingChanged();
    }
    void loadTextureDisabled(const std::string& path) {
        m_disabled = path;
        drawingChanged();
    }
    const std::string& getNormalTexture() const { return m_normal; }
    const std::string& getPressedTexture() const { return m_pressed; }
    const std::string& getDisabledTexture() const { return m_disabled; }
    /// The image shown now, from the enabled, bright and pressed state.
    const std::string& getCurrentTexture() const;

    void setTitleText(const std::string& text);
    const std::string& getTitleText() const { return m_title; }
    void setTitleFontName(const std::string& name);
    const std::string& getTitleFontName() const { return m_titleFont; }
    void setTitleFontSize(float size);
    float getTitleFontSize() const { return m_titleFontSize; }
    void setTitleColor(const Color3B& color) {
        m_titleColor = color;
        drawingChanged();
    }
    const Color3B& getTitleColor() const { return m_titleColor; }
    /// Size of the title text from font metrics.
    Size getTitleSize() const;

    void setScale9Enabled(bool enabled) {
        m_scale9 = enabled;
        drawingChanged();
    }
    bool isScale9Enabled() const { return m_scale9; }
    void setCapInsets(const Rect& insets) {
        m_capInsets = insets;
        drawingChanged();
    }
    const Rect& getCapInsets() const { return m_capInsets; }

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    Size naturalSize() const override;

private:
    std::string m_normal;
    std::string m_pressed;
    std::string m_disabled;
    std::string m_title;
    std::string m_titleFont;
    float m_titleFontSize = kDefaultTitleFontSize;
    Color3B m_titleColor;
    bool m_scale9 = false;
    Rect m_capInsets;
};

}  // namespace vd
