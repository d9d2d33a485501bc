#pragma once

#include "ImageView.h"

#include <QPoint>
#include <functional>

class QDrag;

// The package icon on the installation panel, which the user drags onto the destination icon.
// A press passes two gates: start-up must have found the package, and the terms must be accepted;
// before the terms are accepted a press posts TermsNotAcceptedNotification instead. The drag
// carries kPrivateDragObject with no data and offers a copy.
class CVSourceView : public lindrel::widgets::ImageView {
    Q_OBJECT
public:
    explicit CVSourceView(QWidget* parent = nullptr);

    // Set-up at the view's frame, once the interface has sized it.
    CVSourceView* initWithFrame();

    bool highlight = false;

    // Runs a drag the view has prepared and returns its outcome: QDrag::exec by default. On the
    // offscreen platform exec returns at once without a drag, so tests put a recorder here.
    using DragRunner = std::function<Qt::DropAction(QDrag* drag, Qt::DropActions actions)>;
    void setDragRunner(DragRunner runner);

    // True while one of the package icon's drags runs (inside Qt's drag loop).
    static bool isDragRunning();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startDrag();

    DragRunner dragRunner_;
    bool dragArmed_ = false; // a press passed both gates and the button is still down
    QPoint pressPosition_;
};
