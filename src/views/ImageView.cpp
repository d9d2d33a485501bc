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
    return nullptr;
}

} // namespace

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
