#pragma once

#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <memory>

namespace lindrel::platform {

// A named picture as the bundle hands it out: its best (largest) representation and the size at
// which it is shown, which callers set to their view's frame. Drawing renders the representation
// at that size times the device pixel ratio, so it stays sharp on high-DPI screens.
class Image {
public:
    // The size starts as the representation's size in device-independent pixels.
    explicit Image(QImage best);

    QSizeF size() const { return size_; }
    void setSize(const QSizeF& size) { size_ = size; }
    const QImage& representation() const { return best_; }
    bool isNull() const { return best_.isNull(); }

    // The picture at size() (or at the given logical size) for a device of this pixel ratio.
    QPixmap pixmap(qreal devicePixelRatio) const;
    QPixmap pixmap(const QSizeF& logicalSize, qreal devicePixelRatio) const;

private:
    QImage best_;
    QSizeF size_;
    // The last rendering, kept as an image (safe to free at any time) so that repeated paints at
    // one size and pixel ratio do not scale the representation again.
    mutable QImage rendered_;
};

using ImagePtr = std::shared_ptr<Image>;

} // namespace lindrel::platform
