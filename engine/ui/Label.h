#pragma once

#include <memory>
#include <string>

#include "engine/ui/Text.h"

namespace vd {

/// A text label made in code. The same as Text, with the label-style constructor and names.
class Label : public Text {
public:
    static std::shared_ptr<Label> createWithTTF(const std::string& text,
                                                const std::string& fontName, float size,
                                                const Size& dimensions = Size(),
                                                TextHAlignment hAlign = TextHAlignment::Left,
                                                TextVAlignment vAlign = TextVAlignment::Top);

    void setDimensions(float width, float height) { setTextAreaSize(Size(width, height)); }
    const Size& getDimensions() const { return getTextAreaSize(); }
    /// Lets lines break inside words (for texts that have no spaces to break at).
    void setLineBreakWithoutSpace(bool anywhere) {
        setLineBreak(anywhere ? LineBreak::Anywhere : LineBreak::Words);
    }
    void setHorizontalAlignment(TextHAlignment a) { setTextHorizontalAlignment(a); }
    void setVerticalAlignment(TextVAlignment a) { setTextVerticalAlignment(a); }

protected:
    std::shared_ptr<Widget> createCloneInstance() const override;
};

}  // namespace vd
