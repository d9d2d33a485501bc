#include "ImageView.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace lindrel::widgets {

namespace {

// Screen readers see an image view as a picture with the view's accessible name.
class ImageViewAccessible : public QAccessibleWidget {
public:
    explicit ImageViewAccessible(ImageView* view) : QAccessibleWidget(view, QAccessible::Graphic) {}
};

QAccessibleInterface* imageViewAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<ImageView*>(object))
        return new ImageViewAccessible(view);
    // Null lets Qt go on to its other factories for objects that are not image views.
    return nullptr;
}

} // namespace

void drawPicture(QPainter& painter, const QRectF& target, const QPixmap& pixmap) {
    // A picture that lands pixel for pixel is the same with smoothing or without, and asking for
    // smoothing would take Qt's raster engine off its plain copy onto span fills, which it hands
    // to its thread pool (started then, on the first paint).
    const QTransform toDevice = painter.deviceTransform();
    const QRectF onDevice = toDevice.mapRect(target);
    const bool pixelForPixel = toDevice.type() <= QTransform::TxTranslate &&
                               onDevice == QRectF(onDevice.toRect()) &&
                               onDevice.size() == QSizeF(pixmap.size());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !pixelForPixel);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // Installed with the first image view, before anything can ask for its interface.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(imageViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ImageView::setImage(platform::ImagePtr image) {
    image_ = std::move(image);
    // A view of fixed size knows what it will draw: decoded while the rest of the window is set up.
    if (image_ && !isVisible() && minimumSize() == maximumSize() && !size().isEmpty())
        image_->decodeAhead(shownSize(), devicePixelRatioF());
    update();
}

QSize ImageView::sizeHint() const {
    if (image_ && !image_->size().isEmpty())
        return image_->size().toSize();
    return QWidget::sizeHint();
}

// Needs image_ to be set, which pixmap() checks before calling. An image without a size takes the
// whole view; a 128x128 one in a 100x50 view shrinks to 50x50.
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
    drawPicture(painter, QRectF(origin, size), pixmap);
}

} // namespace lindrel::widgets
