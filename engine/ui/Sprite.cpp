/*
 * Ties the widget's size to its image. The path has to be stored before the refresh, because
 * naturalSize looks up the image by the stored path.
 */
#include "engine/ui/Sprite.h"

#include "engine/ui/ImageInfo.h"

namespace vd {

std::shared_ptr<Sprite> Sprite::create(const std::string& path) {
    auto sprite = makeNode<Sprite>();
    if (sprite) sprite->setTexture(path);
    return sprite;
}

void Sprite::setTexture(const std::string& path) {
    drawingChanged();
    m_texture = path;
    refreshNaturalSize();
}

Size Sprite::naturalSize() const {
    const ImageSize s = ImageInfo::sizeOf(m_texture);
    return Size(static_cast<float>(s.width), static_cast<float>(s.height));
}

std::shared_ptr<Widget> Sprite::createCloneInstance() const { return makeNode<Sprite>(); }

void Sprite::copySpecialProperties(const Widget& source) {
    const auto& s = static_cast<const Sprite&>(source);
    m_flippedX = s.m_flippedX;
    // Going through setTexture also refreshes the clone's size.
    setTexture(s.m_texture);
}

}  // namespace vd
