/*
 * Builds a text label in one call by passing font, size, alignment, area and string to the setters
 * inherited from Text.
 */
#include "engine/ui/Label.h"

namespace vd {

std::shared_ptr<Label> Label::createWithTTF(const std::string& text, const std::string& fontName,
                                            float size, const Size& dimensions,
                                            TextHAlignment hAlign, TextVAlignment vAlign) {
    auto label = makeNode<Label>();
    if (!label) return nullptr;
    label->setFontName(fontName);
    label->setFontSize(size);
    label->setTextHorizontalAlignment(hAlign);
    label->setTextVerticalAlignment(vAlign);
    // One positive side is enough: 200 x 0 is passed on, while 0 x 0 leaves the default area
    // alone.
    if (dimensions.width > 0 || dimensions.height > 0) label->setTextAreaSize(dimensions);
    label->setString(text);
    return label;
}

std::shared_ptr<Widget> Label::createCloneInstance() const { return makeNode<Label>(); }

}  // namespace vd
