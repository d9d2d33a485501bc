#include "Image.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace lindrel::platform {

namespace {

qint64 area(const QSize& size) {
    return qint64(size.width()) * size.height();
}

QImage decode(const ImageSource& source) {
    if (source.length < 0)
        return QImageReader(source.path, source.format).read();
    QFile file(source.path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(source.offset))
        return QImage();
    const QByteArray bytes = file.read(source.length);
    return bytes.size() == source.length ? QImage::fromData(bytes, source.format.constData()) : QImage();
}

// The form in which the screen draws a picture: premultiplied alpha, or none when it has none.
QImage drawable(QImage picture) {
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
}

} // namespace

Image::Image(QImage picture) : picture_(std::move(picture)) {
    if (!picture_.isNull())
        size_ = QSizeF(picture_.size()) / picture_.devicePixelRatio();
}

Image::Image(QList<ImageSource> sources, QSizeF size) : sources_(std::move(sources)), size_(size) {}

QImage Image::representation() const {
    if (!picture_.isNull())
        return picture_;
    const auto largest =
        std::max_element(sources_.cbegin(), sources_.cend(),
                         [](const auto& a, const auto& b) { return area(a.pixels) < area(b.pixels); });
    return largest == sources_.cend() ? QImage() : decodeFor(largest->pixels);
}

QImage Image::decodeFor(const QSize& pixels) const {
    if (!picture_.isNull())
        return picture_;
    const auto covers = [&pixels](const ImageSource& source) {
        return source.pixels.width() >= pixels.width() && source.pixels.height() >= pixels.height();
    };
    // The smallest form that covers the pixels, else the largest.
    const auto better = [&covers](const ImageSource& a, const ImageSource& b) {
        if (covers(a) != covers(b))
            return covers(a);
        return covers(a) ? area(a.pixels) < area(b.pixels) : area(a.pixels) > area(b.pixels);
    };
    while (!sources_.isEmpty()) {
        auto best = sources_.begin();
        for (auto it = sources_.begin(); it != sources_.end(); ++it)
            if (better(*it, *best))
                best = it;
        QImage picture = decode(*best);
        if (!picture.isNull())
            return picture;
        sources_.erase(best); // unreadable after all: never tried again
    }
    return QImage();
}

QPixmap Image::pixmap(qreal devicePixelRatio) const {
    return pixmap(size_, devicePixelRatio);
}

QPixmap Image::pixmap(const QSizeF& logicalSize, qreal devicePixelRatio) const {
    if (isNull() || logicalSize.isEmpty() || devicePixelRatio <= 0)
        return QPixmap();
    const QSize pixels(std::max(1, qRound(logicalSize.width() * devicePixelRatio)),
                       std::max(1, qRound(logicalSize.height() * devicePixelRatio)));
    if (rendered_.size() != pixels) {
        QImage picture = drawable(decodeFor(pixels));
        if (picture.isNull())
            return QPixmap();
        rendered_ = picture.size() == pixels
                        ? std::move(picture)
                        : picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap result = QPixmap::fromImage(rendered_);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace lindrel::platform
