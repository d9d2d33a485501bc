#include "Box.h"

#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace lindrel::widgets {

namespace {

// Rows of device pixels a band of the box is drawn in: about three spans a row, so below the
// hundred at which the raster engine starts to share out a fill.
constexpr int BandDevicePixels = 24;

} // namespace

Box::Box(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
}

void Box::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void Box::setBorderWidth(qreal width) {
    borderWidth_ = width;
    update();
}

void Box::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void Box::setFillColor(const QColor& color) {
    fillColor_ = color;
    update();
}

void Box::addSubview(QWidget* view) {
    if (!view)
        return;
    if (view->parentWidget() && view->parentWidget() != this)
        removeFromSuperview(view);
    if (!layout()) {
        // The interface file may already have given the box its layout.
        auto* fill = new QVBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    view->setParent(this);
    layout()->addWidget(view);
    // setParent() hides a widget that changes parent, and a removed view was hidden too, so it
    // must be shown again.
    view->show();
}

void Box::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (borderColor_.alpha() == 0 && fillColor_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = borderWidth_ / 2.0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setBrush(fillColor_.alpha() ? QBrush(fillColor_) : Qt::NoBrush);
    painter.setPen(borderColor_.alpha() ? QPen(borderColor_, borderWidth_) : Qt::NoPen);
    // In bands of a few rows: Qt's raster engine hands a fill of more than about a hundred spans to
    // its thread pool in pieces and waits for them, which for the panel's box cost more than the
    // fill itself (a third of the window's first paint). A band stays below that. The pixels are
    // the same, as the clip only chooses which rows of the one shape are drawn; the bands are
    // counted in device pixels, so that at any scale they meet on a row boundary.
    const qreal scale = devicePixelRatioF();
    const int rows = qCeil(height() * scale);
    for (int row = 0; row < rows; row += BandDevicePixels) {
        painter.setClipRect(QRectF(0, row / scale, width(), BandDevicePixels / scale));
        painter.drawRoundedRect(r, cornerRadius_, cornerRadius_);
    }
}

void removeFromSuperview(QWidget* view) {
    if (!view)
        return;
    QWidget* parent = view->parentWidget();
    if (!parent)
        return;
    if (parent->layout())
        parent->layout()->removeWidget(view);
    view->hide();
    // The window keeps the detached view, so it lives exactly as long as the window.
    if (QWidget* owner = parent->window(); owner != parent)
        view->setParent(owner);
}

// Any parent that is not a Box, such as the window after a removal, gives nullptr as well.
Box* superviewBox(const QWidget* view) {
    return view ? qobject_cast<Box*>(view->parentWidget()) : nullptr;
}

} // namespace lindrel::widgets
