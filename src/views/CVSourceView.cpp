#include "CVSourceView.h"

#include "CVGlobalConstants.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

namespace {

int dragsRunning = 0; // main thread only

} // namespace

CVSourceView::CVSourceView(QWidget* parent) : ImageView(parent) {}

CVSourceView* CVSourceView::initWithFrame() {
    sourceIconImage = lindrel::platform::Bundle::main().imageNamed(QStringLiteral("Alert.icns"));
    if (sourceIconImage)
        sourceIconImage->setSize(size());
    setImage(sourceIconImage);
    setAccessibleName(lindrel::platform::Bundle::localizedString(QStringLiteral("PackageIconName")));
    return this;
}

void CVSourceView::setDragRunner(DragRunner runner) {
    dragRunner_ = std::move(runner);
}

bool CVSourceView::isDragRunning() {
    return dragsRunning > 0;
}

void CVSourceView::mousePressEvent(QMouseEvent* event) {
    // The press is the view's own: it never reaches the panel behind it.
    event->accept();
    dragArmed_ = false;
    if (event->button() != Qt::LeftButton)
        return;
    // Before start-up has found the package even an unaccepted press posts nothing.
    if (!isInitializationComplete)
        return;
    if (!isTermsAndConditionsAccepted) {
        lindrel::platform::NotificationCenter::defaultCenter().post(TermsNotAcceptedNotification);
        return;
    }
    dragArmed_ = true;
    pressPosition_ = event->position().toPoint();
}

void CVSourceView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!dragArmed_ || !(event->buttons() & Qt::LeftButton))
        return;
    // As everywhere on the desktop, a click that barely moves is not a drag.
    if ((event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance())
        return;
    dragArmed_ = false;
    startDrag();
}

void CVSourceView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    dragArmed_ = false;
}

void CVSourceView::startDrag() {
    // The type alone is the message: no data is stored under it.
    auto* mimeData = new QMimeData;
    mimeData->setData(kPrivateDragObject, QByteArray());

    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(mimeData);
    if (sourceIconImage && !sourceIconImage->isNull()) {
        // The icon at the view's size, held where it was pressed, so it starts exactly over the view.
        drag->setPixmap(sourceIconImage->pixmap(QSizeF(size()), devicePixelRatioF()));
        drag->setHotSpot(pressPosition_);
    }

    ++dragsRunning;
    if (dragRunner_)
        dragRunner_(drag, Qt::CopyAction);
    else
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    --dragsRunning;
    // Qt deletes a drag it ran; one that a runner only recorded goes too.
    if (drag)
        drag->deleteLater();
}
