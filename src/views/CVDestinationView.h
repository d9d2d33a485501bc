#pragma once

#include "ImageView.h"

#include <QRect>
#include <QStringList>

class QDropEvent;

// The destination-disk icon on the installation panel. It takes only the package icon's own drags
// (kPrivateDragObject from a widget of this program), shows a gray frame while one hovers, and on a
// drop posts PerformDragOperationNotification once the drag has finished.
class CVDestinationView : public lindrel::widgets::ImageView {
    Q_OBJECT
public:
    explicit CVDestinationView(QWidget* parent = nullptr);

    CVDestinationView* initWithFrame();

    // True while an acceptable drag is over the view.
    bool highlight = false;

    // The acceptance rule: the drag carries the private type and comes from this program. Files,
    // text and anything from another program (whose drags have no source object here) are refused.
    static bool acceptsDrag(const QStringList& formats, bool fromThisProgram);

    // The frame a zoomed window would take to show the package icon at its size, from the holding
    // window's position and the given window's frame margins. Nothing calls it: the view is no
    // window's delegate, so zooming keeps Qt's behaviour.
    QRect windowWillUseStandardFrame(const QWidget* window, const QRect& defaultFrame) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // The object that started the drag: QDropEvent::source(), null for another program's drag.
    // Tests stand in for Qt's drag manager here, since synthetic drop events carry no source.
    virtual QObject* dragSource(const QDropEvent* event) const;

private:
    bool isAcceptable(const QDropEvent* event) const;
    void setHighlight(bool on);
    void postDropNotificationAfterDrag();
};
