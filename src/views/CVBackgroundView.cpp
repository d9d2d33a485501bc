#include "CVBackgroundView.h"

#include "CVGlobalConstants.h"
#include "ImageView.h"
#include "platform/Bundle.h"

#include <QPainter>

CVBackgroundView::CVBackgroundView(QWidget* parent) : QWidget(parent) {}

CVBackgroundView* CVBackgroundView::initWithFrame() {
    backgroundImage = lindrel::platform::Bundle::main().imageNamed(QStringLiteral("background.png"));
    if (backgroundImage) {
        backgroundImage->setSize(size());
        // The largest picture of the first paint: decoded while the rest of the window is built.
        backgroundImage->decodeAhead(backgroundImage->size(), devicePixelRatioF());
    }
    return this;
}

QPixmap CVBackgroundView::pixmap() const {
    auto image = lindrel::platform::Bundle::main().imageNamed(QStringLiteral("background.png"));
    if (!image || image->isNull())
        return QPixmap();
    return image->pixmap(devicePixelRatioF());
}

void CVBackgroundView::paintEvent(QPaintEvent*) {
    auto image = lindrel::platform::Bundle::main().imageNamed(QStringLiteral("background.png"));
    if (!image || image->isNull())
        return;
    // Drawn from the lower-left corner, as the picture was laid out.
    const QSizeF size = image->size();
    const QPixmap pixmap = image->pixmap(devicePixelRatioF());
    QPainter painter(this);
    lindrel::widgets::drawPicture(painter, QRectF(QPointF(0, height() - size.height()), size), pixmap);
}
