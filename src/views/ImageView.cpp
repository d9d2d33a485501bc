#include "ImageView.h"

#include <QPainter>

namespace lindrel::widgets {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void ImageView::setImage(platform::ImagePtr image) {
    image_ = std::move(image);
    update();
}

QSize ImageView::sizeHint() const {
    if (image_ && !image_->size().isEmpty())
        return image_->size().toSize();
    return QWidget::sizeHint();
}

QSizeF ImageView::shownSize() const {
    QSizeF size = image_->size().isEmpty() ? QSizeF(width(), height()) : image_->size();
    if (size.width() > width() || size.height() > height())
        size.scale(width(), height(), Qt::KeepAspectRatio);
    return size;
}

QPixmap ImageView::pixmap() const {
    if (!image_ || image_->isNull())
        return QPixmap();
    return image_->pixmap(shownSize(), devicePixelRatioF());
}

void ImageView::paintEvent(QPaintEvent*) {
    const QPixmap pixmap = this->pixmap();
    if (pixmap.isNull())
        return;
    const QSizeF size = shownSize();
    const QPointF origin((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(origin, size), pixmap, QRectF(pixmap.rect()));
}

} // namespace lindrel::widgets
