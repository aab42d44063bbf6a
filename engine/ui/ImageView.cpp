/*
 * Shows a PNG whose path also determines its natural size, which comes from the ImageInfo cache as
 * 0 x 0 when the file is unreadable.
 */
#include "engine/ui/ImageView.h"

#include "engine/ui/ImageInfo.h"

namespace vd {

std::shared_ptr<ImageView> ImageView::create(const std::string& path) {
    auto view = makeNode<ImageView>();
    if (view) view->loadTexture(path);
    return view;
}

void ImageView::loadTexture(const std::string& path) {
    drawingChanged();
    m_texture = path;
    // naturalSize() reads m_texture, so the new path must be stored before this refresh.
    refreshNaturalSize();
}

Size ImageView::naturalSize() const {
    const ImageSize s = ImageInfo::sizeOf(m_texture);
    return Size(static_cast<float>(s.width), static_cast<float>(s.height));
}

std::shared_ptr<Widget> ImageView::createCloneInstance() const { return makeNode<ImageView>(); }

void ImageView::copySpecialProperties(const Widget& source) {
    // The cast is unchecked: source must be an ImageView.
    const auto& s = static_cast<const ImageView&>(source);
    m_scale9 = s.m_scale9;
    m_capInsets = s.m_capInsets;
    loadTexture(s.m_texture);
}

}  // namespace vd
