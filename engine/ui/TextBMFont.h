#pragma once

#include <memory>
#include <string>

#include "engine/ui/BitmapFont.h"
#include "engine/ui/Widget.h"

namespace vd {

/// A one-line text drawn with a bitmap font (digits of a countdown). Its size is the sum of
/// the characters' advances by the font's line height. Main thread.
class TextBMFont : public Widget {
public:
    static std::shared_ptr<TextBMFont> create(const std::string& text = "",
                                              const std::string& fntFile = "");

    void setString(const std::string& text);
    const std::string& getString() const { return m_text; }
    void setFntFile(const std::string& fntFile);
    const std::string& getFntFile() const { return m_fntFile; }
    const BitmapFont* getFont() const { return m_font.get(); }

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
    void copySpecialProperties(const Widget& source) override;
    Size naturalSize() const override;

private:
    std::string m_text;
    std::string m_fntFile;
    std::shared_ptr<const BitmapFont> m_font;
};

}  // namespace vd
