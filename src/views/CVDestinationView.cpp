#include "CVDestinationView.h"

#include "CVGlobalConstants.h"
#include "CVSourceView.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemFacts.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QRegion>

namespace {

constexpr int kFrameWidth = 5;

QColor frameGray() {
    return QColor::fromRgbF(0.5, 0.5, 0.5);
}

} // namespace

CVDestinationView::CVDestinationView(QWidget* parent) : ImageView(parent) {
    setAcceptDrops(true);
}

CVDestinationView* CVDestinationView::initWithFrame() {
    auto image = lindrel::platform::Bundle::main().imageNamed(QStringLiteral("DestinationIcon.png"));
    if (image)
        image->setSize(size());
    setImage(image);
    setAccessibleName(lindrel::platform::startupVolumeDisplayName());
    return this;
}

bool CVDestinationView::acceptsDrag(const QStringList& formats, bool fromThisProgram) {
    return fromThisProgram && formats.contains(kPrivateDragObject);
}

QObject* CVDestinationView::dragSource(const QDropEvent* event) const {
    return event->source();
}

bool CVDestinationView::isAcceptable(const QDropEvent* event) const {
    const QObject* source = dragSource(event);
    const QMimeData* data = event->mimeData();
    return data && acceptsDrag(data->formats(), source && source->isWidgetType());
}

void CVDestinationView::setHighlight(bool on) {
    highlight = on;
    update();
}

void CVDestinationView::dragEnterEvent(QDragEnterEvent* event) {
    if (!isAcceptable(event)) {
        event->ignore();
        return;
    }
    setHighlight(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The answer given on entry holds while the drag stays over the view.
void CVDestinationView::dragMoveEvent(QDragMoveEvent* event) {
    if (!isAcceptable(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CVDestinationView::dragLeaveEvent(QDragLeaveEvent* event) {
    setHighlight(false);
    event->accept();
}

void CVDestinationView::dropEvent(QDropEvent* event) {
    // The frame is gone from the screen before anything reacts to the drop.
    highlight = false;
    repaint();

    if (dragSource(event) == this) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    if (!isAcceptable(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    postDropNotificationAfterDrag();
}

// The drop arrives inside Qt's drag loop, with the pointer still held by the drag. The installation
// (and its rights prompt) starts once that loop has ended: the notification goes through the event
// loop, and waits another turn for as long as the package icon's drag is still running.
void CVDestinationView::postDropNotificationAfterDrag() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (CVSourceView::isDragRunning()) {
                postDropNotificationAfterDrag();
                return;
            }
            lindrel::platform::NotificationCenter::defaultCenter().post(PerformDragOperationNotification);
        },
        Qt::QueuedConnection);
}

void CVDestinationView::paintEvent(QPaintEvent* event) {
    ImageView::paintEvent(event);
    if (!highlight)
        return;
    // A gray frame of width 5 along the view's edges, all of it inside the view.
    QPainter painter(this);
    const QRegion frame = QRegion(rect()).subtracted(
        QRegion(rect().adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth)));
    for (const QRect& part : frame)
        painter.fillRect(part, frameGray());
}

QRect CVDestinationView::windowWillUseStandardFrame(const QWidget* window, const QRect& defaultFrame) const {
    Q_UNUSED(defaultFrame);
    const QWidget* holder = this->window();
    const QPoint origin = holder != this ? holder->frameGeometry().topLeft() : QPoint();
    const QSize size = sourceIconImage ? sourceIconImage->size().toSize() : QSize(0, 0);
    const QRect content(origin, size);
    if (!window)
        return content;
    // The given window's frame around its content: Qt keeps both rectangles.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return content.adjusted(frame.left() - inner.left(), frame.top() - inner.top(),
                            frame.right() - inner.right(), frame.bottom() - inner.bottom());
}
