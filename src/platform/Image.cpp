#include "Image.h"

#include <cmath>

namespace lindrel::platform {

Image::Image(QImage best) : best_(std::move(best)) {
    if (!best_.isNull())
        size_ = QSizeF(best_.size()) / best_.devicePixelRatio();
}

QPixmap Image::pixmap(qreal devicePixelRatio) const {
    return pixmap(size_, devicePixelRatio);
}

QPixmap Image::pixmap(const QSizeF& logicalSize, qreal devicePixelRatio) const {
    if (best_.isNull() || logicalSize.isEmpty() || devicePixelRatio <= 0)
        return QPixmap();
    const QSize pixels(std::max(1, qRound(logicalSize.width() * devicePixelRatio)),
                       std::max(1, qRound(logicalSize.height() * devicePixelRatio)));
    if (rendered_.size() != pixels) {
        rendered_ = best_.size() == pixels
                        ? best_
                        : best_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap result = QPixmap::fromImage(rendered_);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace lindrel::platform
